#pragma once

// The window's side of a render helper: one confined `direzezoz-render`
// process per open document, which draws that document's pages and nothing
// else, so that one hostile file can neither read another nor reach the
// token session of the window.
//
// The helper is not trusted: what it says is checked frame by frame, a page
// it does not draw within its budget (and a short grace) counts as a page
// that cannot be drawn and the helper is killed, and a helper that died is
// started again over the same document for the next page. A document whose
// helpers keep dying stops being tried.

#include "handles/file_descriptor.hpp"
#include "render_helper/render_protocol.hpp"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace velmora::render {

// A document's bytes in a sealed memory file: every helper of the document
// maps the same bytes, and none of them can change them.
class SealedDocument {
 public:
  // Null when the system refuses the memory file (the reason in errno).
  static std::shared_ptr<const SealedDocument> of(const QByteArray& bytes);
  int fd() const { return fd_.get(); }

  explicit SealedDocument(FileDescriptor fd) : fd_(std::move(fd)) {}

 private:
  FileDescriptor fd_;
};

struct RenderProcessOptions {
  std::filesystem::path executable;
  // Opening the document, the helper's start included.
  std::chrono::milliseconds openBudget{10'000};
  // Past a page's own budget, before the helper counts as hung.
  std::chrono::milliseconds grace{500};
  // Helpers started for one document before its pages are no longer tried.
  int maxStarts = 6;
  // Poppler's complaints about the file and the helpers' fate, for the
  // developer log.
  std::function<void(const std::string&)> log;
};

enum class OpenFailure {
  notPdf,             // Poppler cannot read it
  locked,             // it needs another password
  noPages,            // it has no page Poppler can find
  helperUnavailable,  // the helper could not be started
  helperFailed,       // the helper died, hung or broke the protocol while opening it
};

class RenderProcess {
  struct Key {
    explicit Key() = default;
  };

 public:
  using Opening = std::variant<std::unique_ptr<RenderProcess>, OpenFailure>;
  static Opening open(std::shared_ptr<const SealedDocument> document, std::string password,
                      RenderProcessOptions options);
  ~RenderProcess();
  RenderProcess(const RenderProcess&) = delete;
  RenderProcess& operator=(const RenderProcess&) = delete;

  const std::vector<PageSize>& pages() const { return pages_; }
  // What the first helper reported of its confinement.
  const SandboxLayers& sandbox() const { return sandbox_; }

  // The page drawn to exactly `size`; null when it could not be (in time).
  // Not for two threads at once.
  QImage render(int page, QSize size, std::chrono::milliseconds budget);
  // The page's words; unread when they could not be read (in time). A reply
  // that breaks the limits or the protocol ends the helper, as a bad image
  // does. Not for two threads at once, nor beside `render`.
  PageText text(int page, std::chrono::milliseconds budget);

  // Helpers started so far for this document, and the one running (0: none).
  int starts() const { return starts_; }
  pid_t pid() const { return pid_; }

  // Through `open` only.
  RenderProcess(Key, std::shared_ptr<const SealedDocument> document, std::string password,
                RenderProcessOptions options);

 private:
  // Starts a helper and opens the document in it by `deadline`; the failure
  // when not.
  std::optional<OpenFailure> start(std::chrono::steady_clock::time_point deadline);
  // Kills the running helper (if any) and says why in the log.
  void stop(const std::string& why);
  void log(const std::string& line) const;
  // Reads the next frame that is not a log line, forwarding those.
  IoStatus readReply(Frame& frame, std::chrono::steady_clock::time_point deadline,
                     std::uint64_t limit = UINT64_MAX);
  // Whether a helper runs, replacing one that died (unless too many have).
  bool ready(std::chrono::steady_clock::time_point deadline);
  // Of the time to `deadline`, what the helper's own budget may be.
  std::uint32_t budgetLeft(std::chrono::steady_clock::time_point deadline) const;
  // Sends `request` for `page` and reads its reply by `deadline` (`grace`
  // past the page's budget), first starting a helper when none runs; empty
  // (and the helper stopped) when there was no reply in time.
  std::optional<Frame> exchange(int page, const Frame& request,
                                std::chrono::steady_clock::time_point deadline, const char* what,
                                std::uint64_t limit = UINT64_MAX);

  std::shared_ptr<const SealedDocument> document_;
  std::string password_;
  RenderProcessOptions options_;
  FileDescriptor channel_;
  FileDescriptor pidfd_;
  pid_t pid_ = 0;
  int starts_ = 0;
  std::vector<PageSize> pages_;
  SandboxLayers sandbox_;
  // Pages whose drawing ended a helper: shown as pages that cannot be drawn
  // from then on, so that one bad page does not use up the document's helpers.
  std::set<int> fatalPages_;
};

}  // namespace velmora::render
