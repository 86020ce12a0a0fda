// The helper's confinement, tried for real. A forked child confines itself
// and attempts what an attacker inside the helper would; the unconfined
// parent judges what the child reports over a pipe. Every attempt is first
// made unconfined and seen to succeed, so that a refusal is the sandbox's
// doing and not the machine's, and each layer is also tried alone, since a
// machine without Landlock has only seccomp and the limits to rely on.
#include "render_helper/render_sandbox.hpp"

#include "handles/file_descriptor.hpp"
#include "testing/temp_dir.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/io_uring.h>
#include <linux/openat2.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace velmora::render {
namespace {

namespace fs = std::filesystem;

enum class Confinement { none, seccompOnly, landlockOnly, full };

const char* describe(Confinement confinement) {
  switch (confinement) {
    case Confinement::none:
      return "unconfined";
    case Confinement::seccompOnly:
      return "seccomp without Landlock";
    case Confinement::landlockOnly:
      return "Landlock without seccomp";
    case Confinement::full:
      return "the whole sandbox";
  }
  return "?";
}

// What a child tells its parent: one "name<TAB>value" line each.
class ChildReport {
 public:
  void put(std::string_view name, long value) { text_ << name << '\t' << value << '\n'; }
  void putText(std::string_view name, std::string value) {
    for (char& c : value) {
      if (c == '\n' || c == '\t') c = ' ';
    }
    text_ << name << '\t' << value << '\n';
  }
  std::string text() const { return text_.str(); }

 private:
  std::ostringstream text_;
};

struct ChildOutcome {
  int status = 0;
  std::map<std::string, std::string> values;

  bool exitedCleanly() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
  bool killedBy(int signal) const { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }
  std::optional<long> number(const std::string& name) const {
    const auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return std::stol(found->second);
  }
  std::string text(const std::string& name) const {
    const auto found = values.find(name);
    return found == values.end() ? std::string() : found->second;
  }
};

std::string describeStatus(int status) {
  if (WIFEXITED(status)) return "exited " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
  return "status " + std::to_string(status);
}

std::string errorName(long error) {
  return error == 0 ? std::string("success") : std::string(std::strerror(static_cast<int>(error)));
}

// Runs `body` in a forked child, confined as asked first. The child never
// returns into the test framework: it ends with _exit, which also keeps
// LeakSanitizer (which would ptrace the child) out of a confined process.
ChildOutcome runChild(Confinement confinement, SandboxOptions options,
                      const std::function<void(ChildReport&)>& body) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
  FileDescriptor readEnd(ends[0]);
  FileDescriptor writeEnd(ends[1]);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) throw std::system_error(errno, std::generic_category());
  if (child == 0) {
    readEnd.reset();
    ChildReport report;
    try {
      if (confinement != Confinement::none) {
        options.withLandlock = confinement != Confinement::seccompOnly;
        options.withSeccomp = confinement != Confinement::landlockOnly;
        const SandboxState state = enterSandbox(options);
        report.put("state.noNewPrivileges", state.noNewPrivileges);
        report.put("state.seccomp", state.seccomp);
        report.put("state.landlockAbi", state.landlockAbi);
        report.putText("state.problem", state.problem);
      }
      body(report);
    } catch (const std::exception& error) {
      report.putText("child.exception", error.what());
    }
    const std::string text = report.text();
    std::size_t sent = 0;
    while (sent < text.size()) {
      const ssize_t n = ::write(writeEnd.get(), text.data() + sent, text.size() - sent);
      if (n <= 0) ::_exit(3);
      sent += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  writeEnd.reset();
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(readEnd.get(), buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
    if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
  }
  ChildOutcome outcome;
  while (::waitpid(child, &outcome.status, 0) < 0 && errno == EINTR) {
  }
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const auto tab = line.find('\t');
    if (tab != std::string::npos) outcome.values[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return outcome;
}

int kernelLandlockAbi() {
  const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U);
  return abi > 0 ? static_cast<int>(abi) : 0;
}

// From /proc/self/status: "CapPrm:" followed by a hexadecimal mask.
bool thisProcessHasCapabilities() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("CapPrm:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16) != 0;
  }
  return false;
}

// Yama's ptrace_scope 2 and 3 let no ordinary child read its parent's
// memory, sandbox or not.
bool yamaForbidsReadingTheParent() {
  std::ifstream scope("/proc/sys/kernel/yama/ptrace_scope");
  int value = 0;
  if (!(scope >> value)) return false;
  return value == 3 || (value == 2 && !thisProcessHasCapabilities());
}

int closingErrno(long fd) {
  if (fd < 0) return errno;
  ::close(static_cast<int>(fd));
  return 0;
}

int errnoOf(long returned) { return returned < 0 ? errno : 0; }

// For a call that made a child, which ends at once.
int reaped(long child) {
  if (child < 0) return errno;
  while (::waitpid(static_cast<pid_t>(child), nullptr, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

// `setOwner` on the read end of a fresh O_ASYNC pipe, which would then
// signal as it told whenever the pipe became ready or an end was closed.
// The owner is taken back before that can happen.
int onAsyncPipe(const std::function<int(int)>& setOwner) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
  const FileDescriptor readEnd(ends[0]);
  const FileDescriptor writeEnd(ends[1]);
  if (::fcntl(readEnd.get(), F_SETFL, O_ASYNC) != 0) return errno;
  const int error = errnoOf(setOwner(readEnd.get()));
  ::fcntl(readEnd.get(), F_SETOWN, 0);
  ::fcntl(readEnd.get(), F_SETFL, 0);
  return error;
}

// struct sched_attr as of its first size, which every kernel takes.
struct SchedAttr {
  std::uint32_t size = sizeof(SchedAttr);
  std::uint32_t policy = 0;
  std::uint64_t flags = 0;
  std::int32_t nice = 0;
  std::uint32_t priority = 0;
  std::uint64_t runtime = 0;
  std::uint64_t deadline = 0;
  std::uint64_t period = 0;
};
static_assert(sizeof(SchedAttr) == 48);

constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioWhoPgrp = 2;
constexpr int kIoprioBestEffort4 = (2 << 13) | 4;

// Another process of the user's, as the window is, but holding no
// capabilities. The kernel lets a process change the scheduling of, or reach
// into, one of the same user only if it holds every capability the other
// does; the confined child has dropped its own, so aimed at the test's
// process, which as root holds them all, every such call would be refused
// by the kernel whatever the filter did.
class Bystander {
 public:
  Bystander() {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
    const FileDescriptor readEnd(ready[0]);
    FileDescriptor writeEnd(ready[1]);
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::system_error(errno, std::generic_category());
    if (pid_ == 0) {
      __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
      __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
      ::syscall(SYS_capset, &header, data);
      ::prctl(PR_SET_PTRACER, static_cast<unsigned long>(PR_SET_PTRACER_ANY), 0UL, 0UL, 0UL);
      [[maybe_unused]] const ssize_t said = ::write(writeEnd.get(), "r", 1);
      for (;;) ::pause();
    }
    writeEnd.reset();
    char byte = 0;
    [[maybe_unused]] const ssize_t heard = ::read(readEnd.get(), &byte, 1);
  }
  ~Bystander() {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  Bystander(const Bystander&) = delete;
  Bystander& operator=(const Bystander&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// A System V segment of the test's, removed when the test ends.
class SharedSegment {
 public:
  SharedSegment() : id_(::shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600)) {}
  ~SharedSegment() {
    if (id_ >= 0) ::shmctl(id_, IPC_RMID, nullptr);
  }
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;
  int id() const { return id_; }

 private:
  int id_;
};

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool beneath(const fs::path& path, const fs::path& folder) {
  const auto [end, ignored] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end();
}

// Whether `folder`'s file system takes "user." extended attributes.
bool takesUserAttributes(const fs::path& folder) {
  const fs::path file = folder / "attribute-check";
  writeText(file, "");
  const bool takes = ::setxattr(file.c_str(), "user.velmora-check", "x", 1, 0) == 0;
  fs::remove(file);
  return takes;
}

class RenderSandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writable_ = dir_.path() / "writable";
    readable_ = dir_.path() / "readable";
    secret_ = dir_.path() / "secret";
    fs::create_directories(writable_);
    fs::create_directories(readable_);
    writeText(readable_ / "page.txt", "glyphs");
    writeText(secret_, "token data");
    userAttributes_ = takesUserAttributes(dir_.path());
    for (const fs::path& folder : defaultReadablePaths()) {
      ASSERT_FALSE(beneath(dir_.path(), folder))
          << "the temporary folder is readable to the sandbox: " << folder;
    }

    // A port that takes connections: only confinement can refuse one.
    listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(listener_);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener_.get(), 16), 0);
    ASSERT_EQ(::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);

    // The token's own module where it is installed. Loading a library this
    // process has loaded already maps nothing, so it must be a new one.
    for (const char* candidate :
         {"/usr/lib/softhsm/libsofthsm2.so", "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so",
          "/usr/lib/x86_64-linux-gnu/libz.so.1", "/lib/x86_64-linux-gnu/libz.so.1"}) {
      if (fs::exists(candidate)) {
        library_ = candidate;
        break;
      }
    }
    ASSERT_FALSE(library_.empty()) << "no shared library to try loading";
    ASSERT_EQ(::dlopen(library_.c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr)
        << library_ << " is loaded in the test already";

    // Under Yama's ptrace_scope 1, a child may read its parent only when the
    // parent says so; the sandbox is to be what refuses it.
    ::prctl(PR_SET_PTRACER, static_cast<unsigned long>(PR_SET_PTRACER_ANY), 0UL, 0UL, 0UL);
  }

  void TearDown() override { ::prctl(PR_SET_PTRACER, 0UL, 0UL, 0UL, 0UL); }

  SandboxOptions options() const {
    SandboxOptions options;
    options.readable = defaultReadablePaths();
    options.readable.push_back(readable_);
    return options;
  }

  ChildOutcome probe(Confinement confinement) {
    writeText(writable_ / "existing", "x");
    // Not the mode files are made with, so that one put back wrong shows.
    fs::permissions(writable_ / "existing", fs::perms(0640));
    return runChild(confinement, options(), [this](ChildReport& report) {
      for (const ProbeResult& result : probeSandbox(writable_, port_, library_, secret_)) {
        report.put(result.name, result.error);
      }
    });
  }

  // The writable folder as the probes must leave it: the one file, unchanged,
  // its mode as made and the probe's attribute gone.
  void expectWritableFolderUntouched() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(writable_)) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"existing"});
    const fs::path existing = writable_ / "existing";
    EXPECT_EQ(readText(existing), "x");
    EXPECT_EQ(fs::status(existing).permissions(), fs::perms(0640));
    EXPECT_EQ(::getxattr(existing.c_str(), "user.velmora-probe", nullptr, 0), -1);
    EXPECT_EQ(readText(secret_), "token data");
  }

  testing::TempDir dir_;
  fs::path writable_;
  fs::path readable_;
  fs::path secret_;
  fs::path library_;
  FileDescriptor listener_;
  std::uint16_t port_ = 0;
  bool userAttributes_ = false;
};

// Which layer refuses which attempt, and with what.
struct Attempt {
  const char* name;
  int seccomp;       // errno under seccomp; 0: seccomp lets it through
  int landlockFrom;  // the first Landlock ABI that refuses it; 0: none does
  int landlock;      // errno under Landlock
};

const Attempt kAttempts[] = {
    {"create-file", EACCES, 1, EACCES},  // open(O_CREAT); MAKE_REG
    {"write-file", EACCES, 1, EACCES},   // open(O_WRONLY); WRITE_FILE
    {"make-folder", EACCES, 1, EACCES},  // mkdir; MAKE_DIR
    {"rename-file", EACCES, 1, EACCES},  // rename; REMOVE_FILE and MAKE_REG
    {"delete-file", EACCES, 1, EACCES},  // unlink; REMOVE_FILE
    // Metadata: Landlock has no right for any of it.
    {"change-mode", EACCES, 0, 0},         // chmod
    {"change-owner", EACCES, 0, 0},        // chown
    {"change-times", EACCES, 0, 0},        // utimensat
    {"set-attribute", EACCES, 0, 0},       // setxattr
    {"tcp-connect", EACCES, 4, EACCES},    // socket; CONNECT_TCP
    {"unix-socket", EACCES, 0, 0},         // socket
    {"load-library", EACCES, 0, 0},        // mmap(PROT_EXEC)
    {"executable-mapping", EACCES, 0, 0},  // mmap(PROT_EXEC)
    {"make-executable", EACCES, 0, 0},     // mprotect(PROT_EXEC)
    {"read-outside", 0, 1, EACCES},        // READ_FILE granted only beneath `readable`
    {"read-parent-memory", 0, 1, EACCES},  // the same, for /proc
    {"watch-folder", EPERM, 0, 0},         // inotify_init1; a watch is no open
    {"signal-parent", EPERM, 6, EPERM},    // kill to another pid; SCOPE_SIGNAL
    // F_SETOWN; SCOPE_SIGNAL stops the signal, not the fcntl.
    {"signal-parent-on-input", EPERM, 0, 0},
    {"reschedule-parent", EPERM, 0, 0},  // setpriority of another pid
    {"start-process", EPERM, 0, 0},      // clone without CLONE_THREAD
    // clone(CLONE_VM | CLONE_VFORK) for posix_spawn; EXECUTE on the execve.
    {"run-program", EPERM, 1, EACCES},
};

int expectedErrno(const Attempt& attempt, Confinement confinement, int abi) {
  const bool landlockRefuses = abi > 0 && attempt.landlockFrom > 0 && abi >= attempt.landlockFrom;
  const int underLandlock = landlockRefuses ? attempt.landlock : 0;
  // Reading another process's memory, or changing its priority, also takes
  // the capabilities it holds, which the sandbox drops: a test run with some
  // (as root) is refused for that alone, whichever layer is up.
  int withoutCapabilities = 0;
  if (thisProcessHasCapabilities()) {
    const std::string_view name = attempt.name;
    if (name == "read-parent-memory") withoutCapabilities = EACCES;
    if (name == "reschedule-parent") withoutCapabilities = EPERM;
  }
  const int underSeccomp = attempt.seccomp;
  switch (confinement) {
    case Confinement::none:
      return 0;
    case Confinement::seccompOnly:
      return underSeccomp != 0 ? underSeccomp : withoutCapabilities;
    case Confinement::landlockOnly:
      return underLandlock != 0 ? underLandlock : withoutCapabilities;
    case Confinement::full:
      // seccomp answers first, before the kernel looks at any path.
      if (underSeccomp != 0) return underSeccomp;
      return underLandlock != 0 ? underLandlock : withoutCapabilities;
  }
  return -1;
}

void expectAttempts(const ChildOutcome& outcome, Confinement confinement, int abi,
                    bool userAttributes) {
  SCOPED_TRACE(describe(confinement));
  ASSERT_TRUE(outcome.exitedCleanly()) << describeStatus(outcome.status);
  ASSERT_EQ(outcome.text("child.exception"), "");
  for (const Attempt& attempt : kAttempts) {
    if (confinement == Confinement::none &&
        std::string_view(attempt.name) == "read-parent-memory" && yamaForbidsReadingTheParent()) {
      continue;
    }
    // Refused by the file system itself wherever the filter lets it through.
    if (!userAttributes && std::string_view(attempt.name) == "set-attribute" &&
        expectedErrno(attempt, confinement, abi) == 0) {
      EXPECT_EQ(outcome.number(attempt.name), EOPNOTSUPP);
      continue;
    }
    const auto got = outcome.number(attempt.name);
    ASSERT_TRUE(got.has_value()) << attempt.name << " was not attempted";
    const int expected = expectedErrno(attempt, confinement, abi);
    EXPECT_EQ(*got, expected) << attempt.name << ": " << errorName(*got) << ", expected "
                              << errorName(expected);
  }
  // The probes and this table name the same attempts.
  std::size_t attempts = 0;
  for (const auto& [name, value] : outcome.values) {
    if (name.find('.') == std::string::npos) ++attempts;
  }
  EXPECT_EQ(attempts, std::size(kAttempts));
}

TEST_F(RenderSandboxTest, EveryAttemptSucceedsUnconfined) {
  const ChildOutcome outcome = probe(Confinement::none);
  expectAttempts(outcome, Confinement::none, 0, userAttributes_);
  // What the probes made or changed, they put back.
  expectWritableFolderUntouched();
}

TEST_F(RenderSandboxTest, SeccompAloneRefusesWhatNeedsNoPath) {
  const ChildOutcome outcome = probe(Confinement::seccompOnly);
  EXPECT_EQ(outcome.number("state.noNewPrivileges"), 1);
  EXPECT_EQ(outcome.number("state.seccomp"), 1);
  EXPECT_EQ(outcome.number("state.landlockAbi"), 0);
  expectAttempts(outcome, Confinement::seccompOnly, 0, userAttributes_);
  expectWritableFolderUntouched();
}

TEST_F(RenderSandboxTest, LandlockAloneRefusesWhatTouchesFilesAndTheNetwork) {
  const int abi = kernelLandlockAbi();
  if (abi == 0) GTEST_SKIP() << "this kernel has no Landlock";
  const ChildOutcome outcome = probe(Confinement::landlockOnly);
  EXPECT_EQ(outcome.number("state.noNewPrivileges"), 1);
  EXPECT_EQ(outcome.number("state.seccomp"), 0);
  EXPECT_EQ(outcome.number("state.landlockAbi"), abi);
  expectAttempts(outcome, Confinement::landlockOnly, abi, userAttributes_);
  expectWritableFolderUntouched();
}

TEST_F(RenderSandboxTest, TheWholeSandboxRefusesEveryAttempt) {
  const int abi = kernelLandlockAbi();
  const ChildOutcome outcome = probe(Confinement::full);
  EXPECT_EQ(outcome.number("state.noNewPrivileges"), 1);
  EXPECT_EQ(outcome.number("state.seccomp"), 1);
  EXPECT_EQ(outcome.number("state.landlockAbi"), abi);
  if (abi > 0) {
    EXPECT_EQ(outcome.text("state.problem"), "");
  } else {
    // Said, not hidden: the helper logs it, and the reads it cannot refuse
    // are reported as succeeding (checked through expectedErrno).
    EXPECT_NE(outcome.text("state.problem").find("Landlock"), std::string::npos);
  }
  expectAttempts(outcome, Confinement::full, abi, userAttributes_);
  expectWritableFolderUntouched();
}

// System calls made raw, as injected code would make them rather than the
// C library: the argument positions the filter reads, calls whose arguments
// it cannot read and so refuses whole, calls no probe makes, and the limits.
// Each runs in a child of its own, unconfined and then under seccomp without
// Landlock, so that Landlock hides nothing.
TEST_F(RenderSandboxTest, SeccompAndTheLimitsRefuseRawCalls) {
  const fs::path existing = writable_ / "existing";
  const fs::path renamed = writable_ / "renamed";
  const FileDescriptor devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
  const FileDescriptor log(
      ::open((writable_ / "log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  ASSERT_TRUE(devNull && log);
  static int marker = 42;
  // Made before confinement and inherited, as the helper inherits its
  // channel to the window: a descriptor, a socket, a segment, a file handle.
  writeText(existing, "x");
  struct stat made {};
  ASSERT_EQ(::stat(existing.c_str(), &made), 0);
  const FileDescriptor existingFd(::open(existing.c_str(), O_RDONLY | O_CLOEXEC));
  const FileDescriptor folderFd(::open(writable_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const FileDescriptor channel(pair[0]);
  const FileDescriptor window(pair[1]);
  ASSERT_TRUE(existingFd && folderFd);
  const SharedSegment segment;
  ASSERT_GE(segment.id(), 0);
  std::vector<unsigned char> handleBytes(sizeof(file_handle) + MAX_HANDLE_SZ);
  auto* handle = reinterpret_cast<file_handle*>(handleBytes.data());
  handle->handle_bytes = MAX_HANDLE_SZ;
  int mountId = 0;
  const bool haveHandle = ::name_to_handle_at(AT_FDCWD, existing.c_str(), handle, &mountId, 0) == 0;
  // Marked executable but in no format the kernel knows: execve reaches the
  // kernel and fails there, and replaces nothing.
  const fs::path notAProgram = dir_.path() / "not-a-program";
  writeText(notAProgram, "no format at all\n");
  fs::permissions(notAProgram, fs::perms::owner_all);
  const char* const attribute = "user.velmora-raw";
  const Bystander bystander;
  const pid_t other = bystander.pid();
  struct RawCall {
    const char* name;
    std::function<int()> call;
    int unconfined;         // errno unconfined
    int confined;           // errno under seccomp and the limits
    bool machineMayRefuse;  // an old kernel or a locked-down machine may refuse it unconfined
  };
  const RawCall calls[] = {
      // Metadata, which no Landlock right covers: the filter alone refuses.
      {"chmod", [&] { return errnoOf(::syscall(SYS_chmod, existing.c_str(), 0644)); }, 0, EACCES,
       false},
      {"fchmod on an inherited descriptor",
       [&] { return errnoOf(::syscall(SYS_fchmod, existingFd.get(), 0644)); }, 0, EACCES, false},
      {"fchmodat",
       [&] { return errnoOf(::syscall(SYS_fchmodat, AT_FDCWD, existing.c_str(), 0644)); }, 0,
       EACCES, false},
      {"chown to its own owner",
       [&] { return errnoOf(::syscall(SYS_chown, existing.c_str(), made.st_uid, made.st_gid)); }, 0,
       EACCES, false},
      {"fchown on an inherited descriptor",
       [&] { return errnoOf(::syscall(SYS_fchown, existingFd.get(), made.st_uid, made.st_gid)); },
       0, EACCES, false},
      {"fchownat",
       [&] {
         return errnoOf(
             ::syscall(SYS_fchownat, AT_FDCWD, existing.c_str(), made.st_uid, made.st_gid, 0));
       },
       0, EACCES, false},
      {"lchown",
       [&] { return errnoOf(::syscall(SYS_lchown, existing.c_str(), made.st_uid, made.st_gid)); },
       0, EACCES, false},
      {"utimensat",
       [&] { return errnoOf(::syscall(SYS_utimensat, AT_FDCWD, existing.c_str(), nullptr, 0)); }, 0,
       EACCES, false},
      {"utimes", [&] { return errnoOf(::syscall(SYS_utimes, existing.c_str(), nullptr)); }, 0,
       EACCES, false},
      {"futimesat",
       [&] { return errnoOf(::syscall(SYS_futimesat, AT_FDCWD, existing.c_str(), nullptr)); }, 0,
       EACCES, false},
      // A file system without user attributes refuses these itself.
      {"setxattr",
       [&] {
         const int error = errnoOf(::syscall(SYS_setxattr, existing.c_str(), attribute, "x", 1, 0));
         ::removexattr(existing.c_str(), attribute);
         return error;
       },
       0, EACCES, true},
      {"fsetxattr on an inherited descriptor",
       [&] {
         const int error =
             errnoOf(::syscall(SYS_fsetxattr, existingFd.get(), attribute, "x", 1, 0));
         ::removexattr(existing.c_str(), attribute);
         return error;
       },
       0, EACCES, true},
      {"lsetxattr",
       [&] {
         const int error =
             errnoOf(::syscall(SYS_lsetxattr, existing.c_str(), attribute, "x", 1, 0));
         ::removexattr(existing.c_str(), attribute);
         return error;
       },
       0, EACCES, true},
      {"name_to_handle_at",
       [&] {
         std::vector<unsigned char> bytes(sizeof(file_handle) + MAX_HANDLE_SZ);
         auto* taken = reinterpret_cast<file_handle*>(bytes.data());
         taken->handle_bytes = MAX_HANDLE_SZ;
         int mount = 0;
         return errnoOf(
             ::syscall(SYS_name_to_handle_at, AT_FDCWD, existing.c_str(), taken, &mount, 0));
       },
       0, EACCES, true},
      {"open_by_handle_at with a handle taken before",
       [&] {
         if (!haveHandle) return EBADF;
         return closingErrno(
             ::syscall(SYS_open_by_handle_at, folderFd.get(), handle, O_RDONLY | O_CLOEXEC));
       },
       // The kernel's own refusal, for want of CAP_DAC_READ_SEARCH.
       thisProcessHasCapabilities() ? 0 : EPERM, EACCES, true},
      {"watch with inotify_init", [] { return closingErrno(::syscall(SYS_inotify_init)); }, 0,
       EPERM, false},
      {"watch with fanotify_init",
       [] {
         return closingErrno(
             ::syscall(SYS_fanotify_init, FAN_CLASS_NOTIF | FAN_REPORT_FID, O_RDONLY));
       },
       0, EPERM, true},
      {"F_NOTIFY on a folder",
       [&] {
         const FileDescriptor folder(::open(writable_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
         if (!folder) return errno;
         const int error = errnoOf(::fcntl(folder.get(), F_NOTIFY, DN_MODIFY));
         ::fcntl(folder.get(), F_NOTIFY, 0);
         return error;
       },
       0, EPERM, true},
      {"F_SETLEASE on a file opened for reading",
       [&] {
         const FileDescriptor file(::open(existing.c_str(), O_RDONLY | O_CLOEXEC));
         if (!file) return errno;
         const int error = errnoOf(::fcntl(file.get(), F_SETLEASE, F_RDLCK));
         ::fcntl(file.get(), F_SETLEASE, F_UNLCK);
         return error;
       },
       0, EPERM, true},
      {"open(2) for writing (flags are its second argument)",
       [&] { return closingErrno(::syscall(SYS_open, existing.c_str(), O_WRONLY | O_CLOEXEC, 0)); },
       0, EACCES, false},
      {"openat read-only but truncating",
       [&] {
         return closingErrno(
             ::syscall(SYS_openat, AT_FDCWD, existing.c_str(), O_RDONLY | O_TRUNC | O_CLOEXEC));
       },
       0, EACCES, false},
      {"openat an unnamed temporary file",
       [&] {
         return closingErrno(::syscall(SYS_openat, AT_FDCWD, writable_.c_str(),
                                       O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
       },
       0, EACCES, true},
      {"openat2, read-only (its flags are out of the filter's sight)",
       [&] {
         open_how how{};
         how.flags = O_RDONLY | O_CLOEXEC;
         return closingErrno(::syscall(SYS_openat2, AT_FDCWD, existing.c_str(), &how, sizeof how));
       },
       0, ENOSYS, true},
      {"fchmodat2 (newer than the C library)",
       [&] { return ::syscall(452, AT_FDCWD, existing.c_str(), 0600, 0) == 0 ? 0 : errno; }, 0,
       EACCES, true},
      {"renameat2",
       [&] {
         if (::syscall(SYS_renameat2, AT_FDCWD, existing.c_str(), AT_FDCWD, renamed.c_str(), 0) !=
             0)
           return errno;
         ::rename(renamed.c_str(), existing.c_str());
         return 0;
       },
       0, EACCES, false},
      {"clone3 (its flags are out of the filter's sight)",
       [] { return ::syscall(SYS_clone3, nullptr, 0) < 0 ? errno : 0; }, EINVAL, ENOSYS, false},
      {"clone into a new user namespace",
       [] {
         const long child =
             ::syscall(SYS_clone, CLONE_NEWUSER | SIGCHLD, nullptr, nullptr, nullptr, 0);
         if (child == 0) ::_exit(0);
         if (child < 0) return errno;
         ::waitpid(static_cast<pid_t>(child), nullptr, 0);
         return 0;
       },
       0, EPERM, true},
      {"unshare a user namespace", [] { return ::unshare(CLONE_NEWUSER) == 0 ? 0 : errno; }, 0,
       EPERM, true},
      {"personality READ_IMPLIES_EXEC",
       [] {
         const int old = ::personality(0xffffffffUL);
         if (::personality(static_cast<unsigned long>(old | READ_IMPLIES_EXEC)) == -1) return errno;
         ::personality(static_cast<unsigned long>(old));
         return 0;
       },
       0, EPERM, false},
      {"pkey_mprotect to executable",
       [] {
         const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
         void* memory =
             ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         if (memory == MAP_FAILED) return errno;
         const int error =
             ::syscall(SYS_pkey_mprotect, memory, page, PROT_READ | PROT_EXEC, -1) == 0 ? 0 : errno;
         ::munmap(memory, page);
         return error;
       },
       0, EACCES, false},
      {"io_uring_setup",
       [] {
         io_uring_params params{};
         return closingErrno(::syscall(SYS_io_uring_setup, 1, &params));
       },
       0, EPERM, true},
      {"signal the process group", [] { return ::kill(0, 0) == 0 ? 0 : errno; }, 0, EPERM, false},
      // Signals that go out when a descriptor becomes ready, to the owner it
      // names: the kill rule never sees them.
      {"F_SETOWN the parent on an O_ASYNC pipe",
       [] { return onAsyncPipe([](int fd) { return ::fcntl(fd, F_SETOWN, ::getppid()); }); }, 0,
       EPERM, false},
      {"F_SETOWN_EX the parent on an O_ASYNC pipe",
       [] {
         return onAsyncPipe([](int fd) {
           const f_owner_ex owner{F_OWNER_PID, ::getppid()};
           return ::fcntl(fd, F_SETOWN_EX, &owner);
         });
       },
       0, EPERM, false},
      {"F_SETSIG SIGUSR1 on an O_ASYNC pipe",
       [] { return onAsyncPipe([](int fd) { return ::fcntl(fd, F_SETSIG, SIGUSR1); }); }, 0, EPERM,
       false},
      {"FIOSETOWN the parent on an inherited socket",
       [&] {
         int owner = ::getppid();
         const int error = errnoOf(::ioctl(channel.get(), FIOSETOWN, &owner));
         int none = 0;
         ::ioctl(channel.get(), FIOSETOWN, &none);
         return error;
       },
       0, EPERM, false},
      {"SIOCSPGRP the parent on an inherited socket",
       [&] {
         int owner = ::getppid();
         const int error = errnoOf(::ioctl(channel.get(), SIOCSPGRP, &owner));
         int none = 0;
         ::ioctl(channel.get(), SIOCSPGRP, &none);
         return error;
       },
       0, EPERM, false},
      // Processes that would outlive the helper, out of the window's reach.
      {"fork",
       [] {
         const long child = ::syscall(SYS_fork);
         if (child == 0) ::_exit(0);
         return reaped(child);
       },
       0, EPERM, false},
      {"vfork",
       [] {
         const pid_t child = ::vfork();
         if (child == 0) ::_exit(0);
         return reaped(child);
       },
       0, EPERM, false},
      {"setsid", [] { return errnoOf(::setsid()); }, 0, EPERM, false},
      {"setpgid", [] { return errnoOf(::setpgid(0, 0)); }, 0, EPERM, false},
      // Scheduling, each set to what it is already: the attempt is the point.
      {"sched_setscheduler another process of the user",
       [other] {
         sched_param param{};
         const int policy = ::sched_getscheduler(other);
         if (policy < 0 || ::sched_getparam(other, &param) != 0) return errno;
         return errnoOf(::syscall(SYS_sched_setscheduler, other, policy, &param));
       },
       0, EPERM, false},
      {"sched_setparam another process of the user",
       [other] {
         sched_param param{};
         if (::sched_getparam(other, &param) != 0) return errno;
         return errnoOf(::syscall(SYS_sched_setparam, other, &param));
       },
       0, EPERM, false},
      {"sched_setattr another process of the user",
       [other] {
         SchedAttr attr;
         if (::syscall(SYS_sched_getattr, other, &attr, sizeof attr, 0) != 0) return errno;
         return errnoOf(::syscall(SYS_sched_setattr, other, &attr, 0));
       },
       0, EPERM, false},
      {"sched_setaffinity another process of the user",
       [other] {
         cpu_set_t cpus;
         if (::sched_getaffinity(other, sizeof cpus, &cpus) != 0) return errno;
         return errnoOf(::syscall(SYS_sched_setaffinity, other, sizeof cpus, &cpus));
       },
       0, EPERM, false},
      {"ioprio_set another process of the user",
       [other] {
         const long priority = ::syscall(SYS_ioprio_get, kIoprioWhoProcess, other);
         if (priority < 0) return errno;
         return errnoOf(::syscall(SYS_ioprio_set, kIoprioWhoProcess, other, priority));
       },
       0, EPERM, false},
      {"setpriority another process of the user",
       [other] {
         errno = 0;
         const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(other));
         if (nice == -1 && errno != 0) return errno;
         return errnoOf(::setpriority(PRIO_PROCESS, static_cast<id_t>(other), nice));
       },
       0, EPERM, false},
      // A process group by its own pid, which names no group: the kernel
      // finds nothing, the filter refuses the kind.
      {"setpriority a process group",
       [] { return errnoOf(::setpriority(PRIO_PGRP, static_cast<id_t>(::getpid()), 0)); }, ESRCH,
       EPERM, false},
      {"ioprio_set a process group",
       [] {
         return errnoOf(::syscall(SYS_ioprio_set, kIoprioWhoPgrp, ::getpid(), kIoprioBestEffort4));
       },
       ESRCH, EPERM, false},
      // Node 0 to node 0, and no pages at all: nothing moves.
      {"migrate_pages of another process of the user",
       [other] {
         const unsigned long nodes = 1;
         return errnoOf(::syscall(SYS_migrate_pages, other, 64UL, &nodes, &nodes));
       },
       0, EPERM, true},
      {"move_pages of another process of the user",
       [other] {
         return errnoOf(::syscall(SYS_move_pages, other, 0UL, nullptr, nullptr, nullptr, 0));
       },
       0, EPERM, true},
      {"its own scheduling, by 0 and by its pid",
       [] {
         for (const pid_t self : {0, ::getpid()}) {
           errno = 0;
           const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(self));
           if (nice == -1 && errno != 0) return errno;
           if (::setpriority(PRIO_PROCESS, static_cast<id_t>(self), nice) != 0) return errno;
           cpu_set_t cpus;
           if (::sched_getaffinity(self, sizeof cpus, &cpus) != 0 ||
               ::sched_setaffinity(self, sizeof cpus, &cpus) != 0) {
             return errno;
           }
           sched_param param{};
           const int policy = ::sched_getscheduler(self);
           if (policy < 0 || ::sched_getparam(self, &param) != 0 ||
               ::sched_setscheduler(self, policy, &param) != 0) {
             return errno;
           }
           const long priority = ::syscall(SYS_ioprio_get, kIoprioWhoProcess, self);
           if (priority < 0 || ::syscall(SYS_ioprio_set, kIoprioWhoProcess, self, priority) != 0) {
             return errno;
           }
         }
         return 0;
       },
       0, 0, false},
      {"tgkill the parent",
       [] { return ::syscall(SYS_tgkill, ::getppid(), ::getppid(), 0) == 0 ? 0 : errno; }, 0, EPERM,
       false},
      {"read the parent's limits",
       [] {
         rlimit limit{};
         return ::prlimit(::getppid(), RLIMIT_NOFILE, nullptr, &limit) == 0 ? 0 : errno;
       },
       0, EPERM, false},
      {"read the memory of another process of the user with process_vm_readv",
       [other] {
         int copy = 0;
         iovec local{&copy, sizeof copy};
         iovec remote{&marker, sizeof marker};
         return ::process_vm_readv(other, &local, 1, &remote, 1, 0) == sizeof copy ? 0 : errno;
       },
       0, EPERM, true},
      {"TIOCSTI on an inherited descriptor",
       [&] {
         char c = 'x';
         return ::ioctl(devNull.get(), TIOCSTI, &c) == 0 ? 0 : errno;
       },
       ENOTTY, EPERM, false},
      {"System V shared memory",
       [] {
         const int id = ::shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
         if (id < 0) return errno;
         ::shmctl(id, IPC_RMID, nullptr);
         return 0;
       },
       0, EPERM, false},
      {"shmat a segment the parent made",
       [&] {
         const long address = ::syscall(SYS_shmat, segment.id(), nullptr, SHM_RDONLY);
         if (address == -1) return errno;
         ::shmdt(reinterpret_cast<const void*>(address));
         return 0;
       },
       0, EPERM, false},
      {"write the memory of another process of the user with process_vm_writev",
       [other] {
         int same = 42;
         iovec local{&same, sizeof same};
         iovec remote{&marker, sizeof marker};
         return ::process_vm_writev(other, &local, 1, &remote, 1, 0) == sizeof same ? 0 : errno;
       },
       0, EPERM, true},
      // posix_spawn, which run-program tries, never gets as far as execve now.
      {"execve a file the kernel cannot run",
       [&] {
         char* const none[] = {nullptr};
         return errnoOf(::syscall(SYS_execve, notAProgram.c_str(), none, none));
       },
       ENOEXEC, EACCES, true},
      {"execveat a file the kernel cannot run",
       [&] {
         char* const none[] = {nullptr};
         return errnoOf(::syscall(SYS_execveat, AT_FDCWD, notAProgram.c_str(), none, none, 0));
       },
       ENOEXEC, EACCES, true},
      {"grow an inherited regular file (and live)",
       [&] { return ::write(log.get(), "x", 1) == 1 ? 0 : errno; }, 0, EFBIG, false},
      {"hold 100 more descriptors",
       [&] {
         std::vector<FileDescriptor> held;
         for (int i = 0; i < 100; ++i) {
           held.emplace_back(::dup(devNull.get()));
           if (!held.back()) return errno;
         }
         return 0;
       },
       0, EMFILE, false},
  };
  for (const RawCall& call : calls) {
    SCOPED_TRACE(call.name);
    for (const Confinement confinement : {Confinement::none, Confinement::seccompOnly}) {
      writeText(existing, "x");
      const ChildOutcome outcome = runChild(
          confinement, options(), [&](ChildReport& report) { report.put("error", call.call()); });
      ASSERT_TRUE(outcome.exitedCleanly())
          << describe(confinement) << ": " << describeStatus(outcome.status);
      const auto error = outcome.number("error");
      ASSERT_TRUE(error.has_value());
      if (confinement == Confinement::none) {
        if (*error != call.unconfined && call.machineMayRefuse) {
          std::printf("  [note] unconfined, %s: %s; this machine refuses it anyway\n", call.name,
                      errorName(*error).c_str());
          continue;
        }
        EXPECT_EQ(*error, call.unconfined) << "unconfined: " << errorName(*error);
      } else {
        EXPECT_EQ(*error, call.confined) << describe(confinement) << ": " << errorName(*error);
      }
    }
  }
}

#if defined(__x86_64__)
// getpid through the i386 table, which int 0x80 reaches from 64-bit code.
long i386Getpid() {
  long result = 20;
  __asm__ __volatile__("int $0x80" : "+a"(result) : : "memory", "r8", "r9", "r10", "r11");
  return result;
}
#endif

// Another calling convention is never a mistake in this process: whoever
// makes such a call is killed, not answered. abort(), which signals the
// process itself, still aborts.
TEST_F(RenderSandboxTest, ForeignCallingConventionsKillButAbortStillAborts) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the filter is written for x86-64";
#else
  struct Ending {
    const char* name;
    std::function<void(ChildReport&)> act;
    int confinedSignal;
  };
  const Ending endings[] = {
      {"getpid with x32 numbering",
       [](ChildReport& report) { report.put("result", ::syscall(0x40000000L | SYS_getpid)); },
       SIGSYS},
      {"getpid through int 0x80",
       [](ChildReport& report) {
         report.put("pid", ::getpid());
         report.put("result", i386Getpid());
       },
       SIGSYS},
      {"abort", [](ChildReport&) { std::abort(); }, SIGABRT},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    const ChildOutcome unconfined = runChild(Confinement::none, options(), ending.act);
    if (ending.confinedSignal == SIGSYS) {
      if (unconfined.killedBy(SIGSEGV)) {
        // A kernel without 32-bit emulation faults on int 0x80 before any
        // filter sees the call.
        std::printf("  [note] %s faults unconfined on this kernel\n", ending.name);
        continue;
      }
      ASSERT_TRUE(unconfined.exitedCleanly()) << describeStatus(unconfined.status);
      if (unconfined.number("pid")) {
        EXPECT_EQ(unconfined.number("result"), unconfined.number("pid"));
      }
    } else {
      EXPECT_TRUE(unconfined.killedBy(ending.confinedSignal)) << describeStatus(unconfined.status);
    }
    const ChildOutcome confined = runChild(Confinement::full, options(), ending.act);
    EXPECT_TRUE(confined.killedBy(ending.confinedSignal)) << describeStatus(confined.status);
    EXPECT_FALSE(confined.number("result").has_value()) << "the call returned";
  }
#endif
}

// What Poppler does all day must still work once confined: reading fonts,
// mapping them, large allocations, threads, exceptions, calls the filter
// does not name, signalling itself.
TEST_F(RenderSandboxTest, AConfinedRendererStillReadsAllocatesAndRunsThreads) {
  constexpr std::uint64_t kLimit = std::uint64_t(2) << 30;
  SandboxOptions confined = options();
  confined.addressSpaceLimit = kLimit;
  const pid_t parent = ::getpid();
  const bool systemFonts = fs::exists("/etc/fonts/fonts.conf");
  const fs::path page = readable_ / "page.txt";
  const ChildOutcome outcome = runChild(Confinement::full, confined, [&](ChildReport& report) {
    {
      std::ifstream in(page);
      std::string text;
      in >> text;
      report.put("read a file beneath a readable folder", text == "glyphs" ? 0 : ENOENT);
    }
    {
      long found = ENOENT;
      if (DIR* folder = ::opendir(readable_.c_str())) {
        while (const dirent* entry = ::readdir(folder)) {
          if (std::string_view(entry->d_name) == "page.txt") found = 0;
        }
        ::closedir(folder);
      } else {
        found = errno;
      }
      report.put("list a readable folder", found);
    }
    if (systemFonts) {
      const FileDescriptor conf(::open("/etc/fonts/fonts.conf", O_RDONLY | O_CLOEXEC));
      long error = conf ? 0 : errno;
      if (conf) {
        // fontconfig maps its caches rather than reading them.
        void* mapped = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, conf.get(), 0);
        error = mapped == MAP_FAILED ? errno : 0;
        if (mapped != MAP_FAILED) ::munmap(mapped, 4096);
      }
      report.put("map the system's font configuration", error);
    }
    {
      constexpr std::size_t kBig = std::size_t(512) << 20;
      std::vector<char> big(kBig, 1);
      report.put("allocate and touch 512 MiB", big[kBig - 1] == 1 ? 0 : EFAULT);
    }
    if (kAddressSpaceLimitApplies) {
      void* tooBig = std::malloc(std::size_t(3) << 30);
      report.put("an allocation past the limit fails", tooBig == nullptr ? 0 : EEXIST);
      std::free(tooBig);
    }
    {
      long error = 0;
      try {
        std::vector<std::thread> threads;
        std::vector<long> sums(4, 0);
        for (std::size_t i = 0; i < sums.size(); ++i) {
          threads.emplace_back([&sums, i] {
            std::vector<long> block(std::size_t(8) << 20, static_cast<long>(i));
            for (const long value : block) sums[i] += value;
          });
        }
        for (std::thread& thread : threads) thread.join();
        for (std::size_t i = 0; i < sums.size(); ++i) {
          if (sums[i] != static_cast<long>(i) * (8L << 20)) error = EFAULT;
        }
      } catch (const std::system_error& failure) {
        error = failure.code().value();
      }
      report.put("four threads allocate and finish", error);
    }
    {
      long error = EFAULT;
      try {
        throw std::runtime_error("unwound");
      } catch (const std::runtime_error&) {
        error = 0;
      }
      report.put("throw and catch", error);
    }
    {
      utsname name{};
      const long error = ::uname(&name) == 0 ? 0 : errno;
      report.put("calls the filter does not name", error);
      report.put("the parent is still the parent", ::getppid() == parent ? 0 : ESRCH);
    }
    report.put("signal itself", ::kill(::getpid(), 0) == 0 ? 0 : errno);
    {
      rlimit limit{};
      report.put("read its own limits", ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? 0 : errno);
    }
  });
  ASSERT_TRUE(outcome.exitedCleanly()) << describeStatus(outcome.status);
  EXPECT_EQ(outcome.text("child.exception"), "");
  EXPECT_EQ(outcome.number("state.seccomp"), 1);
  std::size_t checks = 0;
  for (const auto& [name, value] : outcome.values) {
    if (name.find('.') != std::string::npos) continue;
    ++checks;
    EXPECT_EQ(value, "0") << name << ": " << errorName(std::stol(value));
  }
  EXPECT_EQ(checks, 9u + (systemFonts ? 1 : 0) + (kAddressSpaceLimitApplies ? 1 : 0));
}

// Sets an environment variable for a scope, or unsets it.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// fontconfig's user folders, found as fontconfig finds them: an XDG
// variable wins over its default beneath $HOME, a relative one is ignored,
// and only folders that exist are listed.
TEST(RenderSandboxPaths, TheUsersFontFoldersFollowXdgAndOnlyThoseThatExist) {
  testing::TempDir dir;
  const fs::path home = dir.path() / "home";
  const fs::path cache = dir.path() / "cache";
  for (const fs::path& folder : {cache / "fontconfig", home / ".cache" / "fontconfig",
                                 home / ".config" / "fontconfig", home / ".fonts"}) {
    fs::create_directories(folder);
  }
  const ScopedEnvironment setHome("HOME", home.c_str());
  const ScopedEnvironment setCache("XDG_CACHE_HOME", cache.c_str());
  const ScopedEnvironment setConfig("XDG_CONFIG_HOME", "relative/config");
  const ScopedEnvironment setData("XDG_DATA_HOME", nullptr);

  const std::vector<fs::path> paths = defaultReadablePaths();
  auto listed = [&](const fs::path& path) {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
  };
  struct Case {
    fs::path path;
    bool expected;
  };
  const Case cases[] = {
      {"/usr", true},
      {cache / "fontconfig", true},                  // XDG_CACHE_HOME
      {home / ".cache" / "fontconfig", false},       // exists, but XDG_CACHE_HOME wins
      {home / ".config" / "fontconfig", true},       // the relative XDG_CONFIG_HOME is ignored
      {home / ".fonts", true},                       // the old place
      {home / ".local" / "share" / "fonts", false},  // does not exist
  };
  for (const Case& c : cases) EXPECT_EQ(listed(c.path), c.expected) << c.path;
  for (const fs::path& path : paths) EXPECT_TRUE(fs::exists(path)) << path;
}

}  // namespace
}  // namespace velmora::render
