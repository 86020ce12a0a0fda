#include "render_helper/render_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace velmora::render {
namespace {

using Clock = std::chrono::steady_clock;

// A broken file makes Poppler complain about each object; past this many
// lines in one reply the rest are not worth the log.
constexpr int kLogLinesPerReply = 256;

// What the helper may know of the environment: where the fonts and their
// caches are, and the sanitizers' settings of a test build. Nothing of the
// token's configuration, the trust settings or the user's session.
std::vector<std::string> helperEnvironment() {
  static const char* const kept[] = {
      "HOME",
      "XDG_CACHE_HOME",
      "XDG_DATA_HOME",
      "XDG_DATA_DIRS",
      "XDG_CONFIG_HOME",
      "XDG_CONFIG_DIRS",
      "FONTCONFIG_FILE",
      "FONTCONFIG_PATH",
      "LANG",
      "LC_ALL",
      "LC_CTYPE",
      "ASAN_OPTIONS",
      "UBSAN_OPTIONS",
      "LSAN_OPTIONS",
  };
  std::vector<std::string> environment;
  for (const char* name : kept) {
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);
  }
  return environment;
}

// A copy of `fd` numbered 10 or above, closed on exec: the helper's own
// numbers (0 and 3) are then free to be assigned in any order.
FileDescriptor highCopy(int fd) { return FileDescriptor(::fcntl(fd, F_DUPFD_CLOEXEC, 10)); }

std::string endOf(int status) {
  if (WIFSIGNALED(status)) {
    return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
           std::string(strsignal(WTERMSIG(status))) + ")";
  }
  if (WIFEXITED(status)) return "ended with status " + std::to_string(WEXITSTATUS(status));
  return "ended";
}

QImage::Format qtFormat(PixelFormat format) {
  switch (format) {
    case PixelFormat::rgb32:
      return QImage::Format_RGB32;
    case PixelFormat::argb32:
      return QImage::Format_ARGB32;
    case PixelFormat::argb32Premultiplied:
      return QImage::Format_ARGB32_Premultiplied;
  }
  return QImage::Format_Invalid;
}

}  // namespace

std::shared_ptr<const SealedDocument> SealedDocument::of(const QByteArray& bytes) {
  FileDescriptor fd(::memfd_create("velmora-document", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd) return nullptr;
  const char* at = bytes.constData();
  std::size_t left = static_cast<std::size_t>(bytes.size());
  while (left > 0) {
    const ssize_t written = ::write(fd.get(), at, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return nullptr;
    at += written;
    left -= static_cast<std::size_t>(written);
  }
  // Sealed, the bytes are the same for every helper that maps them, whatever
  // one of them does with its mapping.
  if (::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) !=
      0) {
    return nullptr;
  }
  return std::make_shared<const SealedDocument>(std::move(fd));
}

RenderProcess::RenderProcess(Key, std::shared_ptr<const SealedDocument> document,
                             std::string password, RenderProcessOptions options)
    : document_(std::move(document)),
      password_(std::move(password)),
      options_(std::move(options)) {}

RenderProcess::~RenderProcess() { stop({}); }

RenderProcess::Opening RenderProcess::open(std::shared_ptr<const SealedDocument> document,
                                           std::string password, RenderProcessOptions options) {
  if (!document) return OpenFailure::helperUnavailable;
  auto process = std::make_unique<RenderProcess>(Key{}, std::move(document), std::move(password),
                                                 std::move(options));
  if (const auto failure = process->start(Clock::now() + process->options_.openBudget)) {
    return *failure;
  }
  return process;
}

void RenderProcess::log(const std::string& line) const {
  if (options_.log) options_.log(line);
}

std::optional<OpenFailure> RenderProcess::start(Clock::time_point deadline) {
  ++starts_;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    log(std::string("render helper: no socket: ") + std::strerror(errno));
    return OpenFailure::helperUnavailable;
  }
  FileDescriptor ours(ends[0]);
  FileDescriptor theirs(highCopy(ends[1]));
  ::close(ends[1]);
  FileDescriptor document = highCopy(document_->fd());
  if (!theirs || !document) return OpenFailure::helperUnavailable;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, theirs.get(), 0);
  // Nothing the helper prints reaches the user's terminal (escape
  // sequences, forged lines): what it has to say comes as log frames.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, document.get(), 3);
  // Nothing else of the window reaches the helper: not the token's socket,
  // not a file the window has open.
  posix_spawn_file_actions_addclosefrom_np(&actions, 4);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The helper starts with default signal handling, whatever the window set.
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attributes, &all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  const std::string program = options_.executable.string();
  std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
  std::vector<std::string> environment = helperEnvironment();
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int spawned =
      ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    log("render helper " + program + " could not be started: " + std::strerror(spawned));
    return OpenFailure::helperUnavailable;
  }
  pid_ = pid;
  // Signals go through a descriptor of this very process: should anything
  // else ever reap it, a later kill cannot reach a process that took its pid.
  pidfd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  channel_ = std::move(ours);

  Frame frame;
  IoStatus status = readReply(frame, deadline);
  const auto hello = status == IoStatus::ok ? decodeHello(frame) : std::nullopt;
  if (!hello || hello->version != kProtocolVersion) {
    stop(status == IoStatus::ok ? "its greeting is not this build's" : "it did not greet");
    // A helper that never greets is not this build's helper, or cannot run.
    return starts_ == 1 ? OpenFailure::helperUnavailable : OpenFailure::helperFailed;
  }
  if (!hello->sandbox.seccomp || !hello->sandbox.noNewPrivileges) {
    // An unconfined Poppler next to the window is what the helper exists to
    // prevent: no page is drawn by one.
    stop("it is not confined (" + hello->sandbox.problem + ")");
    return OpenFailure::helperUnavailable;
  }
  if (starts_ == 1) {
    sandbox_ = hello->sandbox;
    if (!sandbox_.problem.empty()) log("render helper confinement: " + sandbox_.problem);
  }
  status = writeFrame(channel_.get(), encode(OpenRequest{password_}), deadline);
  if (status == IoStatus::ok) status = readReply(frame, deadline);
  const auto opened = status == IoStatus::ok ? decodeOpened(frame) : std::nullopt;
  if (!opened) {
    stop(status == IoStatus::timedOut ? "it did not open the document in time"
                                      : "it failed while opening the document");
    return OpenFailure::helperFailed;
  }
  switch (opened->status) {
    case OpenStatus::notPdf:
      stop({});
      return OpenFailure::notPdf;
    case OpenStatus::locked:
      stop({});
      return OpenFailure::locked;
    case OpenStatus::noPages:
      stop({});
      return OpenFailure::noPages;
    case OpenStatus::opened:
      break;
  }
  if (starts_ == 1) {
    pages_ = opened->pages;
  } else if (opened->pages.size() != pages_.size()) {
    // The same bytes read again must give the same pages.
    stop("it found other pages than before");
    return OpenFailure::helperFailed;
  }
  return std::nullopt;
}

void RenderProcess::stop(const std::string& why) {
  channel_.reset();
  if (pid_ <= 0) return;
  if (pidfd_) {
    ::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0);
  } else {
    ::kill(pid_, SIGKILL);
  }
  pidfd_.reset();
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  if (!why.empty()) {
    log("render helper " + std::to_string(pid_) + " stopped: " + why + "; " + endOf(status));
  }
  pid_ = 0;
}

IoStatus RenderProcess::readReply(Frame& frame, Clock::time_point deadline, std::uint64_t limit) {
  for (int lines = 0;; ++lines) {
    const IoStatus status = readFrame(channel_.get(), frame, deadline, limit);
    if (status != IoStatus::ok || frame.kind != FrameKind::log) return status;
    const auto text = decodeLog(frame);
    if (!text) return IoStatus::malformed;
    if (lines < kLogLinesPerReply) {
      // The helper's words go to a log a person reads in a terminal: no
      // control character of its choosing gets there.
      std::string printable = *text;
      for (char& character : printable) {
        if (static_cast<unsigned char>(character) < 0x20 || character == 0x7f) character = '?';
      }
      log(printable);
    }
  }
}

std::optional<Frame> RenderProcess::exchange(int page, const Frame& request,
                                             Clock::time_point deadline, const char* what,
                                             std::uint64_t limit) {
  IoStatus status = writeFrame(channel_.get(), request, deadline);
  Frame frame;
  if (status == IoStatus::ok) status = readReply(frame, deadline, limit);
  if (status != IoStatus::ok) {
    // The page that ended a helper ends no other: it is not asked again, and
    // the next page gets a new helper.
    fatalPages_.insert(page);
    const std::string where = " on page " + std::to_string(page + 1);
    stop(status == IoStatus::timedOut ? std::string("it did not ") + what + " in time" + where
                                      : "it failed" + where);
    return std::nullopt;
  }
  return frame;
}

bool RenderProcess::ready(Clock::time_point deadline) {
  if (pid_ > 0) {
    // One that died between pages (the system's memory killer, say) is
    // replaced before it is asked, so that no page is lost to it.
    int status = 0;
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended == pid_ || (ended < 0 && errno == ECHILD)) {
      log("render helper " + std::to_string(pid_) + " " +
          (ended == pid_ ? endOf(status) : std::string("was reaped elsewhere")) + " between pages");
      channel_.reset();
      pidfd_.reset();
      pid_ = 0;
    }
  }
  if (pid_ > 0) return true;
  if (starts_ >= options_.maxStarts) return false;  // its helpers kept dying: not tried again
  return !start(deadline);
}

std::uint32_t RenderProcess::budgetLeft(Clock::time_point deadline) const {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - options_.grace - Clock::now());
  return static_cast<std::uint32_t>(std::clamp<long long>(left.count(), 0, 0xFFFFFFFF));
}

PageText RenderProcess::text(int page, std::chrono::milliseconds budget) {
  if (page < 0 || static_cast<std::size_t>(page) >= pages_.size()) return {};
  // As for a page's image: the whole time, a new helper's start included.
  const auto deadline = Clock::now() + budget + options_.grace;
  if (fatalPages_.contains(page) || !ready(deadline)) return {};
  const TextRequest request{static_cast<std::uint32_t>(page), budgetLeft(deadline)};
  auto frame = exchange(page, encode(request), deadline, "read the text");
  if (!frame) return {};
  auto text = decodePageText(*frame);
  if (!text) {
    fatalPages_.insert(page);
    stop("its page text is not well formed on page " + std::to_string(page + 1));
    return {};
  }
  return std::move(*text);
}

QImage RenderProcess::render(int page, QSize size, std::chrono::milliseconds budget) {
  if (page < 0 || static_cast<std::size_t>(page) >= pages_.size() || size.isEmpty() ||
      size.width() > int(kMaxImageSide) || size.height() > int(kMaxImageSide)) {
    return {};
  }
  // The page's whole time, a new helper's start included: the caller is
  // answered within the budget and the grace, whatever the helper does.
  const auto deadline = Clock::now() + budget + options_.grace;
  if (fatalPages_.contains(page) || !ready(deadline)) return {};
  const RenderRequest request{static_cast<std::uint32_t>(page),
                              static_cast<std::uint32_t>(size.width()),
                              static_cast<std::uint32_t>(size.height()), budgetLeft(deadline)};
  // No reply to this request can be larger than the page's pixels.
  const std::uint64_t largest = 20 + std::uint64_t(request.width) * request.height * 4;
  auto frame = exchange(page, encode(request), deadline, "draw", largest);
  if (!frame) return {};
  auto image = decodePageImage(std::move(*frame), request.width, request.height);
  if (!image) {
    fatalPages_.insert(page);
    stop("its page image is not the one asked for");
    return {};
  }
  if (!image->drawn) return {};
  QImage result(size, qtFormat(image->format));
  if (result.isNull()) return {};
  const std::size_t row = std::size_t(request.width) * 4;
  for (int y = 0; y < size.height(); ++y) {
    std::memcpy(result.scanLine(y), image->pixels.data() + image->offset + row * std::size_t(y),
                row);
  }
  return result;
}

}  // namespace velmora::render
