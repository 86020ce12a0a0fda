#include "render_helper/page_renderer.hpp"

#include <poppler-qt6.h>
#include <QImage>
#include <QVariant>

#include <chrono>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace velmora::render {
namespace {

std::function<void(const QString&)>& logSink() {
  static std::function<void(const QString&)> sink;
  return sink;
}

void forwardMessage(const QString& message, const QVariant&) {
  if (logSink()) logSink()(message);
}

bool pastDeadline(const QVariant& deadline) {
  return std::chrono::steady_clock::now().time_since_epoch().count() > deadline.toLongLong();
}

std::optional<PixelFormat> formatOf(QImage::Format format) {
  switch (format) {
    case QImage::Format_RGB32:
      return PixelFormat::rgb32;
    case QImage::Format_ARGB32:
      return PixelFormat::argb32;
    case QImage::Format_ARGB32_Premultiplied:
      return PixelFormat::argb32Premultiplied;
    default:
      return std::nullopt;
  }
}

WordDirection directionOf(const Poppler::TextBox& box, int letters) {
  if (letters < 2) return WordDirection::leftToRight;
  const QPointF first = box.charBoundingBox(0).center();
  const QPointF last = box.charBoundingBox(letters - 1).center();
  const double dx = last.x() - first.x();
  const double dy = last.y() - first.y();
  if (std::abs(dx) >= std::abs(dy)) {
    return dx >= 0 ? WordDirection::leftToRight : WordDirection::rightToLeft;
  }
  return dy >= 0 ? WordDirection::topToBottom : WordDirection::bottomToTop;
}

// A file's text is whatever its fonts map their glyphs to: control
// characters become the replacement character, never part of a word.
std::string wordText(const QString& text) {
  QString clean = text;
  for (QChar& c : clean) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QChar(QChar::ReplacementCharacter);
  }
  return clean.toStdString();
}

}  // namespace

void PageRenderer::routeMessages(std::function<void(const QString&)> log) {
  logSink() = std::move(log);
  Poppler::setDebugErrorFunction(forwardMessage, QVariant());
}

PageRenderer::PageRenderer(const QByteArray& bytes, const QString& password) {
  // The one password the user gave, as either of the two a file may have.
  const QByteArray secret = password.toUtf8();
  document_ = Poppler::Document::loadFromData(bytes, secret, secret);
  if (!document_) {
    opened_.status = OpenStatus::notPdf;
    return;
  }
  if (document_->isLocked()) {
    opened_.status = OpenStatus::locked;
    document_.reset();
    return;
  }
  // As pdftoppm and other readers draw by default: smoothed shapes and text.
  document_->setRenderBackend(Poppler::Document::SplashBackend);
  document_->setRenderHint(Poppler::Document::Antialiasing);
  document_->setRenderHint(Poppler::Document::TextAntialiasing);
  const int count = std::min<int>(document_->numPages(), static_cast<int>(kMaxPages));
  opened_.pages.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int index = 0; index < count; ++index) {
    const auto page = document_->page(index);
    QSizeF size = page ? page->pageSizeF() : QSizeF();
    // A page Poppler cannot measure keeps a place of its own, drawn as a page
    // that could not be shown, so that page numbers stay the file's.
    if (!size.isValid() || size.isEmpty() || !(size.width() <= 1e6) || !(size.height() <= 1e6)) {
      size = QSizeF(595, 842);
    }
    opened_.pages.push_back({size.width(), size.height()});
  }
  opened_.status = opened_.pages.empty() ? OpenStatus::noPages : OpenStatus::opened;
  if (opened_.pages.empty()) document_.reset();
}

PageRenderer::~PageRenderer() = default;

QString PageRenderer::info(const QString& key) const {
  return document_ ? document_->info(key) : QString();
}

PageImage PageRenderer::render(const RenderRequest& request) const {
  PageImage failed;
  if (!document_ || request.page >= opened_.pages.size()) return failed;
  const auto page = document_->page(static_cast<int>(request.page));
  if (!page) return failed;
  const PageSize points = opened_.pages[request.page];
  const double xres = 72.0 * request.width / points.width;
  const double yres = 72.0 * request.height / points.height;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(request.budgetMs);
  const QVariant closure(static_cast<qlonglong>(deadline.time_since_epoch().count()));
  QImage image = page->renderToImage(xres, yres, 0, 0, static_cast<int>(request.width),
                                     static_cast<int>(request.height), Poppler::Page::Rotate0,
                                     nullptr, nullptr, pastDeadline, closure);
  // Stopped on the way: what was drawn so far is not the page.
  if (pastDeadline(closure) || image.isNull()) return failed;
  if (image.width() != static_cast<int>(request.width) ||
      image.height() != static_cast<int>(request.height)) {
    return failed;
  }
  std::optional<PixelFormat> format = formatOf(image.format());
  if (!format) {
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    format = PixelFormat::argb32Premultiplied;
  }
  PageImage drawn;
  drawn.drawn = true;
  drawn.width = request.width;
  drawn.height = request.height;
  drawn.format = *format;
  const std::size_t row = std::size_t(request.width) * 4;
  drawn.pixels.resize(row * request.height);
  for (std::uint32_t y = 0; y < request.height; ++y) {
    std::memcpy(drawn.pixels.data() + row * y, image.constScanLine(static_cast<int>(y)), row);
  }
  return drawn;
}

PageText PageRenderer::text(const TextRequest& request) const {
  PageText unread;
  if (!document_ || request.page >= opened_.pages.size()) return unread;
  const auto page = document_->page(static_cast<int>(request.page));
  if (!page) return unread;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(request.budgetMs);
  const QVariant closure(static_cast<qlonglong>(deadline.time_since_epoch().count()));
  // Rotate0 here is the page's own rotation: the boxes come in points of the
  // page as it is shown, measured from the crop box's top-left corner.
  const auto boxes = page->textList(Poppler::Page::Rotate0, pastDeadline, closure);
  if (pastDeadline(closure)) return unread;
  PageText text;
  text.status = TextStatus::read;
  text.words.reserve(std::min<std::size_t>(boxes.size(), kMaxPageWords));
  std::unordered_map<const Poppler::TextBox*, std::size_t> indexOf;
  std::uint64_t bytes = 0;
  for (const auto& box : boxes) {
    if (!box) continue;
    TextWord word;
    word.text = wordText(box->text());
    const QRectF rect = box->boundingBox();
    if (word.text.empty() || !validUtf8(word.text) || !std::isfinite(rect.x()) ||
        !std::isfinite(rect.y()) || !(std::abs(rect.x()) <= kMaxCoordinate) ||
        !(std::abs(rect.y()) <= kMaxCoordinate) || !(rect.width() >= 0) ||
        !(rect.width() <= kMaxCoordinate) || !(rect.height() >= 0) ||
        !(rect.height() <= kMaxCoordinate)) {
      continue;
    }
    if (text.words.size() == kMaxPageWords || bytes + word.text.size() > kMaxPageTextBytes) {
      text.status = TextStatus::cutShort;
      break;
    }
    bytes += word.text.size();
    word.x = rect.x();
    word.y = rect.y();
    word.width = rect.width();
    word.height = rect.height();
    word.spaceAfter = box->hasSpaceAfter();
    // Poppler keeps a box for each code point of the word.
    word.direction = directionOf(*box, static_cast<int>(box->text().toUcs4().size()));
    indexOf.emplace(box.get(), text.words.size());
    text.words.push_back(std::move(word));
  }
  // Poppler links a word to the next on its line: one without a next (or
  // whose next comes elsewhere in reading order) ends its line.
  for (const auto& box : boxes) {
    const auto at = box ? indexOf.find(box.get()) : indexOf.end();
    if (at == indexOf.end()) continue;
    const auto next = indexOf.find(box->nextWord());
    text.words[at->second].lineEnd = next == indexOf.end() || next->second != at->second + 1;
  }
  return text;
}

}  // namespace velmora::render
