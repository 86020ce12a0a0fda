#include "render_helper/render_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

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
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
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
  channel_ = std::move(ours);

  Frame frame;
  IoStatus status = readReply(frame, deadline);
  const auto hello = status == IoStatus::ok ? decodeHello(frame) : std::nullopt;
  if (!hello || hello->version != kProtocolVersion) {
    stop(status == IoStatus::ok ? "its greeting is not this build's" : "it did not greet");
    // A helper that never greets is not this build's helper, or cannot run.
    return starts_ == 1 ? OpenFailure::helperUnavailable : OpenFailure::helperFailed;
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
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  if (!why.empty()) {
    log("render helper " + std::to_string(pid_) + " stopped: " + why + "; " + endOf(status));
  }
  pid_ = 0;
}

IoStatus RenderProcess::readReply(Frame& frame, Clock::time_point deadline) {
  for (int lines = 0;; ++lines) {
    const IoStatus status = readFrame(channel_.get(), frame, deadline);
    if (status != IoStatus::ok || frame.kind != FrameKind::log) return status;
    const auto text = decodeLog(frame);
    if (!text) return IoStatus::malformed;
    if (lines < kLogLinesPerReply) log(*text);
  }
}

QImage RenderProcess::render(int page, QSize size, std::chrono::milliseconds budget) {
  if (page < 0 || static_cast<std::size_t>(page) >= pages_.size() || size.isEmpty() ||
      size.width() > int(kMaxImageSide) || size.height() > int(kMaxImageSide)) {
    return {};
  }
  if (pid_ > 0) {
    // One that died between pages (the system's memory killer, say) is
    // replaced before it is asked, so that no page is lost to it.
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      log("render helper " + std::to_string(pid_) + " " + endOf(status) + " between pages");
      channel_.reset();
      pid_ = 0;
    }
  }
  // The page's whole time, a new helper's start included: the caller is
  // answered within the budget and the grace, whatever the helper does.
  const auto deadline = Clock::now() + budget + options_.grace;
  if (pid_ <= 0) {
    if (starts_ >= options_.maxStarts) return {};  // its helpers kept dying: not tried again
    if (start(deadline)) return {};
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - options_.grace - Clock::now());
  const RenderRequest request{static_cast<std::uint32_t>(page),
                              static_cast<std::uint32_t>(size.width()),
                              static_cast<std::uint32_t>(size.height()),
                              static_cast<std::uint32_t>(std::max<long long>(0, left.count()))};
  IoStatus status = writeFrame(channel_.get(), encode(request), deadline);
  Frame frame;
  if (status == IoStatus::ok) status = readReply(frame, deadline);
  if (status != IoStatus::ok) {
    const std::string where = " on page " + std::to_string(page + 1);
    stop(status == IoStatus::timedOut ? "it did not draw in time" + where : "it failed" + where);
    return {};
  }
  auto image = decodePageImage(std::move(frame), request.width, request.height);
  if (!image) {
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
