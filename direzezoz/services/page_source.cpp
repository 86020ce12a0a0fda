// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/page_source.hpp"

#include "devlog/dev_log.hpp"

#include <poppler-qt6.h>
#include <QCoreApplication>
#include <QVariant>

#include <mutex>

namespace velmora::direzezoz {
namespace {

// Poppler's own complaints about a file go to the developer log, not to the
// terminal of whoever started the program.
void logPopplerMessage(const QString& message, const QVariant&) {
  devlog::log(message.toStdString(), "viewer");
}

void routePopplerMessages() {
  static std::once_flag once;
  std::call_once(once, [] { Poppler::setDebugErrorFunction(logPopplerMessage, QVariant()); });
}

QString tr(const char* english) { return QCoreApplication::translate("PdfViewer", english); }

bool pastDeadline(const QVariant& deadline) {
  return std::chrono::steady_clock::now().time_since_epoch().count() > deadline.toLongLong();
}

}  // namespace

PageSource::PageSource(QByteArray bytes, QString password,
                       std::unique_ptr<Poppler::Document> document, std::vector<QSizeF> sizes)
    : bytes_(std::move(bytes)),
      password_(std::move(password)),
      document_(std::move(document)),
      sizes_(std::move(sizes)) {}

PageSource::~PageSource() = default;

std::unique_ptr<PageSource> PageSource::open(const QByteArray& bytes, QString* error,
                                             const QString& password) {
  routePopplerMessages();
  // The one password the user gave, as either of the two a file may have.
  const QByteArray secret = password.toUtf8();
  auto document = Poppler::Document::loadFromData(bytes, secret, secret);
  if (!document) {
    if (error) *error = tr("not a PDF the viewer can read");
    return nullptr;
  }
  if (document->isLocked()) {
    if (error) *error = tr("the document needs a password to be shown");
    return nullptr;
  }
  // As pdftoppm and other readers draw by default: smoothed shapes and text.
  document->setRenderBackend(Poppler::Document::SplashBackend);
  document->setRenderHint(Poppler::Document::Antialiasing);
  document->setRenderHint(Poppler::Document::TextAntialiasing);
  const int count = document->numPages();
  std::vector<QSizeF> sizes;
  sizes.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int index = 0; index < count; ++index) {
    const auto page = document->page(index);
    QSizeF size = page ? page->pageSizeF() : QSizeF();
    // A page Poppler cannot measure keeps a place of its own, drawn as a page
    // that could not be shown, so that page numbers stay the file's.
    if (!size.isValid() || size.isEmpty()) size = QSizeF(595, 842);
    sizes.push_back(size);
  }
  if (sizes.empty()) {
    if (error) *error = tr("the document has no pages the viewer can find");
    return nullptr;
  }
  return std::unique_ptr<PageSource>(
      new PageSource(bytes, password, std::move(document), std::move(sizes)));
}

std::shared_ptr<const PageSource> PageSource::reopened() const {
  QString ignored;
  return open(bytes_, &ignored, password_);
}

QSizeF PageSource::pagePointSize(int index) const {
  if (index < 0 || index >= pageCount()) return {};
  return sizes_[static_cast<std::size_t>(index)];
}

QImage PageSource::render(int index, QSize size, std::chrono::milliseconds budget) const {
  if (index < 0 || index >= pageCount() || size.isEmpty()) return {};
  std::scoped_lock lock(rendering_);
  const auto page = document_->page(index);
  if (!page) return {};
  const QSizeF points = sizes_[static_cast<std::size_t>(index)];
  const double xres = 72.0 * size.width() / points.width();
  const double yres = 72.0 * size.height() / points.height();
  const auto deadline = std::chrono::steady_clock::now() + budget;
  const QVariant closure(static_cast<qlonglong>(deadline.time_since_epoch().count()));
  QImage image =
      page->renderToImage(xres, yres, 0, 0, size.width(), size.height(), Poppler::Page::Rotate0,
                          nullptr, nullptr, pastDeadline, closure);
  // Stopped on the way: what was drawn so far is not the page.
  if (pastDeadline(closure)) return {};
  if (image.isNull() || image.size() != size) return {};
  return image;
}

}  // namespace velmora::direzezoz
