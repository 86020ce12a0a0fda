// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/page_source.hpp"

#include "devlog/dev_log.hpp"
#include "render_helper/render_process.hpp"

#include <QCoreApplication>

#include <system_error>

namespace velmora::direzezoz {
namespace {

QString tr(const char* english) { return QCoreApplication::translate("PdfViewer", english); }

// The application's folder can only be asked for once a QCoreApplication exists. Without one, the
// folder comes from the link the kernel keeps to the running executable.
std::filesystem::path programFolder() {
  if (QCoreApplication::instance()) {
    return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
  }
  std::error_code ignored;
  return std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path();
}

QString failureText(render::OpenFailure failure) {
  switch (failure) {
    case render::OpenFailure::notPdf:
      return tr("not a PDF the viewer can read");
    case render::OpenFailure::locked:
      return tr("the document needs a password to be shown");
    case render::OpenFailure::noPages:
      return tr("the document has no pages the viewer can find");
    case render::OpenFailure::helperUnavailable:
      return tr("the page viewer could not be started");
    case render::OpenFailure::helperFailed:
      return tr("the page viewer stopped while reading this document");
  }
  return tr("not a PDF the viewer can read");
}

}  // namespace

std::filesystem::path PageSource::helperProgram() {
  const std::filesystem::path folder = programFolder();
  // Each place is as trusted as the program itself: below its own folder's
  // parent, never a path of the environment's choosing.
  const std::filesystem::path candidates[] = {
      folder / "direzezoz-render",
      folder / ".." / "lib" / "velmora-pdf-signer" / "direzezoz-render",
      folder / ".." / "runner" / "direzezoz-render",
  };
  // The first place that holds a regular file wins, so the order of the list matters. The path is
  // tidied as text alone: /opt/bin/../lib becomes /opt/lib.
  for (const auto& candidate : candidates) {
    std::error_code ignored;
    if (std::filesystem::is_regular_file(candidate, ignored)) {
      return candidate.lexically_normal();
    }
  }
  // No place holds the helper: the first is returned unchecked, so getting a path back does not
  // mean that the program exists.
  return candidates[0];
}

// The process must not be null, as its pages are read at once. Their sizes are copied here so that
// pagePointSize can answer without waiting for the lock that a running render holds.
PageSource::PageSource(Key, std::shared_ptr<const render::SealedDocument> sealed, QString password,
                       std::unique_ptr<render::RenderProcess> process)
    : sealed_(std::move(sealed)), password_(std::move(password)), process_(std::move(process)) {
  sizes_.reserve(process_->pages().size());
  for (const render::PageSize& page : process_->pages())
    sizes_.emplace_back(page.width, page.height);
}

PageSource::~PageSource() = default;

std::unique_ptr<PageSource> PageSource::open(const QByteArray& bytes, QString* error,
                                             const QString& password) {
  auto sealed = render::SealedDocument::of(bytes);
  if (!sealed) {
    devlog::log(std::string("viewer: no memory file for the document: ") +
                    std::system_category().message(errno),
                "viewer");
    if (error) *error = failureText(render::OpenFailure::helperUnavailable);
    return nullptr;
  }
  return openSealed(std::move(sealed), error, password);
}

std::unique_ptr<PageSource> PageSource::openSealed(
    std::shared_ptr<const render::SealedDocument> sealed, QString* error, const QString& password) {
  render::RenderProcessOptions options;
  options.executable = helperProgram();
  options.log = [](const std::string& line) { devlog::log(line, "viewer"); };
  // The sealed document is shared with the process and not moved into it, because the source keeps
  // it, along with the password, for reopened() to start from.
  auto opening = render::RenderProcess::open(sealed, password.toStdString(), std::move(options));
  if (auto* failure = std::get_if<render::OpenFailure>(&opening)) {
    if (error) *error = failureText(*failure);
    return nullptr;
  }
  return std::make_unique<PageSource>(Key{}, std::move(sealed), password,
                                      std::move(std::get<0>(opening)));
}

// Gives a second source with a process and a lock of its own over the same sealed document, so the
// two do not wait for each other here. Null when the opening fails, and the reason is dropped.
std::shared_ptr<const PageSource> PageSource::reopened() const {
  QString ignored;
  return openSealed(sealed_, &ignored, password_);
}

QSizeF PageSource::pagePointSize(int index) const {
  if (index < 0 || index >= pageCount()) return {};
  return sizes_[static_cast<std::size_t>(index)];
}

QImage PageSource::render(int index, QSize size, std::chrono::milliseconds budget) const {
  if (index < 0 || index >= pageCount() || size.isEmpty()) return {};
  // One lock guards the process, so renders, text reads and the two helper queries take turns. The
  // wait for it comes on top of the budget, which is only handed over once the lock is held.
  std::scoped_lock lock(rendering_);
  return process_->render(index, size, budget);
}

std::optional<PageText> PageSource::text(int index, std::chrono::milliseconds budget) const {
  if (index < 0 || index >= pageCount()) return std::nullopt;
  render::PageText read;
  {
    // The lock is let go before the words are converted, so a waiting render need not wait for
    // that too.
    std::scoped_lock lock(rendering_);
    read = process_->text(index, budget);
  }
  if (read.status == render::TextStatus::unread) return std::nullopt;
  PageText page;
  // Three outcomes are told apart: unread gives no page at all, read gives a complete one, and
  // another status gives the words that were received with complete left false.
  page.complete = read.status == render::TextStatus::read;
  page.words.reserve(read.words.size());
  for (render::TextWord& word : read.words) {
    PageWord converted;
    converted.text = QString::fromStdString(word.text);
    converted.box = QRectF(word.x, word.y, word.width, word.height);
    converted.spaceAfter = word.spaceAfter;
    converted.lineEnd = word.lineEnd;
    // The cast goes by number, so both direction enums must give the same value to the same
    // direction and have to change together.
    converted.direction = static_cast<PageWord::Direction>(word.direction);
    page.words.push_back(std::move(converted));
  }
  return page;
}

// Waits for a render or text read in progress, so a call can take as long as that does.
int PageSource::helperPid() const {
  std::scoped_lock lock(rendering_);
  return process_->pid();
}

int PageSource::helperStarts() const {
  std::scoped_lock lock(rendering_);
  return process_->starts();
}

}  // namespace velmora::direzezoz
