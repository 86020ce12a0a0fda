#include "render_helper/render_sandbox.hpp"

#include "handles/file_descriptor.hpp"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>

// The build machine's <linux/landlock.h> may predate the kernel the helper
// runs on, so the rights added after the first ABI are spelled out here; they
// are kernel ABI and never change.
#ifndef LANDLOCK_ACCESS_FS_REFER
#define LANDLOCK_ACCESS_FS_REFER (1ULL << 13)
#endif
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
#ifndef LANDLOCK_ACCESS_FS_IOCTL_DEV
#define LANDLOCK_ACCESS_FS_IOCTL_DEV (1ULL << 15)
#endif
#ifndef LANDLOCK_ACCESS_NET_BIND_TCP
#define LANDLOCK_ACCESS_NET_BIND_TCP (1ULL << 0)
#define LANDLOCK_ACCESS_NET_CONNECT_TCP (1ULL << 1)
#endif
#ifndef LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET
#define LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET (1ULL << 0)
#define LANDLOCK_SCOPE_SIGNAL (1ULL << 1)
#endif

namespace velmora::render {
namespace {

namespace fs = std::filesystem;

void note(std::string& problem, std::string_view text) {
  if (!problem.empty()) problem += "; ";
  problem += text;
}

std::string withError(std::string_view what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// --- Landlock ---------------------------------------------------------------

// struct landlock_ruleset_attr as of ABI 6. An older kernel reads the prefix
// it knows and accepts the rest as long as it is zero, which it is there.
struct RulesetAttr {
  std::uint64_t handledAccessFs = 0;
  std::uint64_t handledAccessNet = 0;
  std::uint64_t scoped = 0;
};

// Every file-system right the ABI knows is handled, so each is refused
// unless a rule grants it; the kernel refuses a ruleset naming a right it
// does not know, hence the ladder (the kernel documentation's best effort).
std::uint64_t handledFileRights(int abi) {
  std::uint64_t rights =
      LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE |
      LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
      LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
      LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
      LANDLOCK_ACCESS_FS_MAKE_SYM;
  if (abi >= 2) rights |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) rights |= LANDLOCK_ACCESS_FS_TRUNCATE;
  if (abi >= 5) rights |= LANDLOCK_ACCESS_FS_IOCTL_DEV;
  return rights;
}

RulesetAttr rulesetFor(int abi) {
  RulesetAttr attr;
  attr.handledAccessFs = handledFileRights(abi);
  // Handled with no rule: no TCP port may be bound or connected to.
  if (abi >= 4) {
    attr.handledAccessNet = LANDLOCK_ACCESS_NET_BIND_TCP | LANDLOCK_ACCESS_NET_CONNECT_TCP;
  }
  // Nor an abstract socket or a process outside the sandbox reached.
  if (abi >= 6) attr.scoped = LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET | LANDLOCK_SCOPE_SIGNAL;
  return attr;
}

// The folders to read beneath, opened while the process may still open
// anything it likes, and the ABI to write the rules for.
struct LandlockPlan {
  int abi = 0;
  struct Beneath {
    FileDescriptor folder;
    bool directory = false;
    fs::path path;
  };
  std::vector<Beneath> readable;
};

LandlockPlan planLandlock(const SandboxOptions& options, std::string& problem) {
  LandlockPlan plan;
  if (!options.withLandlock) {
    note(problem, "Landlock was left out by the caller");
    return plan;
  }
  const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0,
                             static_cast<unsigned>(LANDLOCK_CREATE_RULESET_VERSION));
  if (abi <= 0) {
    const int error = errno;
    // ENOSYS: a kernel built without it; EOPNOTSUPP: built with it but not
    // enabled at boot. Either way seccomp still keeps files unwritten.
    note(problem, withError("the kernel offers no Landlock, so files outside the readable "
                            "folders stay readable",
                            error));
    return plan;
  }
  plan.abi = static_cast<int>(abi);
  for (const fs::path& path : options.readable) {
    FileDescriptor folder(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!folder) {
      const int error = errno;
      // Absent: nothing to read there anyway, and passing over it only
      // withholds access.
      if (error != ENOENT && error != ENOTDIR) note(problem, withError(path.string(), error));
      continue;
    }
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0) continue;
    plan.readable.push_back({std::move(folder), S_ISDIR(info.st_mode), path});
  }
  return plan;
}

int applyLandlock(LandlockPlan& plan, std::string& problem) {
  if (plan.abi <= 0) return 0;
  const RulesetAttr attr = rulesetFor(plan.abi);
  FileDescriptor ruleset(
      static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0U)));
  if (!ruleset) {
    note(problem, withError("Landlock refused the ruleset", errno));
    return 0;
  }
  for (const LandlockPlan::Beneath& beneath : plan.readable) {
    landlock_path_beneath_attr rule{};
    // Listing a folder is a right of folders only; the kernel refuses it on
    // a file.
    rule.allowed_access =
        LANDLOCK_ACCESS_FS_READ_FILE | (beneath.directory ? LANDLOCK_ACCESS_FS_READ_DIR : 0);
    rule.parent_fd = beneath.folder.get();
    if (::syscall(SYS_landlock_add_rule, ruleset.get(), LANDLOCK_RULE_PATH_BENEATH, &rule, 0U) !=
        0) {
      note(problem, withError("cannot allow reading beneath " + beneath.path.string(), errno));
    }
  }
  if (::syscall(SYS_landlock_restrict_self, ruleset.get(), 0U) != 0) {
    note(problem, withError("Landlock refused to confine the process", errno));
    return 0;
  }
  return plan.abi;
}

// --- seccomp ----------------------------------------------------------------

#if defined(__x86_64__)

// Numbers newer than this machine's C library headers; x86-64 numbering.
constexpr int kSysFchmodat2 = 452;
constexpr int kSysSetxattrat = 463;
constexpr int kSysRemovexattrat = 466;
constexpr int kSysOpenTreeAttr = 467;
constexpr int kSysFileSetattr = 469;
#ifdef SYS_fchmodat2
static_assert(SYS_fchmodat2 == kSysFchmodat2);
#endif
#ifdef SYS_file_setattr
static_assert(SYS_file_setattr == kSysFileSetattr);
#endif

// The newest system call this filter was reviewed against (listns). Newer
// ones answer ENOSYS until someone reviews them: new kernels keep adding
// ways to change a file (fchmodat2, setxattrat and file_setattr came late),
// and a library offered ENOSYS falls back to the older call, which this
// filter does see.
constexpr std::uint32_t kNewestReviewedSyscall = 470;

// x32 system calls have this bit in their number and reach the same kernel
// code under numbers this filter does not name.
constexpr std::uint32_t kX32SyscallBit = 0x40000000U;
#ifdef __X32_SYSCALL_BIT
static_assert(__X32_SYSCALL_BIT == kX32SyscallBit);
#endif

constexpr std::uint16_t op(int code) { return static_cast<std::uint16_t>(code); }
constexpr std::uint32_t bits(long value) { return static_cast<std::uint32_t>(value); }

sock_filter statement(int code, std::uint32_t k) { return sock_filter{op(code), 0, 0, k}; }
sock_filter jump(int code, std::uint32_t k, std::size_t ifTrue, std::size_t ifFalse) {
  if (ifTrue > 255 || ifFalse > 255) throw std::logic_error("seccomp jump too long");
  return sock_filter{op(code), static_cast<std::uint8_t>(ifTrue),
                     static_cast<std::uint8_t>(ifFalse), k};
}
sock_filter returning(std::uint32_t action) { return statement(BPF_RET | BPF_K, action); }
sock_filter refusal(int error) {
  return returning(SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA));
}
// The low half of argument `index`. Every argument checked here is an int
// (or an unsigned int, or flags whose meaningful bits all sit low) in the
// kernel's own signature, so the kernel ignores the high half as well.
sock_filter loadArgument(unsigned index) {
  return statement(BPF_LD | BPF_W | BPF_ABS,
                   static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * index));
}

// A seccomp program as a list of rules, one per system call. Each rule is
// entered with the call's number in the accumulator and ends in a return on
// every path, so rules never reach into one another.
class SyscallFilter {
 public:
  SyscallFilter() {
    // A foreign calling convention (int 0x80 reaches the i386 table, whose
    // numbers mean other calls) or x32 numbering would walk past every rule
    // below: nothing in this process makes such calls, so whoever does dies.
    program_.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    program_.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0));
    program_.push_back(returning(SECCOMP_RET_KILL_PROCESS));
    program_.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    program_.push_back(jump(BPF_JMP | BPF_JGE | BPF_K, kX32SyscallBit, 0, 1));
    program_.push_back(returning(SECCOMP_RET_KILL_PROCESS));
    program_.push_back(jump(BPF_JMP | BPF_JGT | BPF_K, kNewestReviewedSyscall, 0, 1));
    program_.push_back(refusal(ENOSYS));
  }

  void refuse(long nr, int error) { rule(nr, {refusal(error)}); }

  // Refused when the argument has any of `mask`'s bits set.
  void refuseIfAnyBit(long nr, unsigned argument, std::uint32_t mask, int error) {
    rule(nr, {loadArgument(argument), jump(BPF_JMP | BPF_JSET | BPF_K, mask, 0, 1), refusal(error),
              returning(SECCOMP_RET_ALLOW)});
  }

  void refuseIfArgumentIs(long nr, unsigned argument, std::initializer_list<std::uint32_t> values,
                          int error) {
    std::vector<sock_filter> body{loadArgument(argument)};
    std::size_t left = values.size();
    for (const std::uint32_t value : values) {
      body.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, value, left--, 0));
    }
    body.push_back(returning(SECCOMP_RET_ALLOW));
    body.push_back(refusal(error));
    rule(nr, std::move(body));
  }

  void allowOnlyIfArgumentIs(long nr, unsigned argument,
                             std::initializer_list<std::uint32_t> values, int error) {
    allowOnlyIf(nr, {{argument, values}}, error);
  }

  struct ArgumentIn {
    unsigned argument;
    std::vector<std::uint32_t> values;
  };

  // Allowed only when every argument named is one of its values.
  void allowOnlyIf(long nr, std::initializer_list<ArgumentIn> conditions, int error) {
    std::size_t length = 0;
    for (const ArgumentIn& condition : conditions) length += 1 + condition.values.size();
    // Laid out as the conditions in turn, then the refusal, then the allow.
    const std::size_t refusalAt = length;
    std::vector<sock_filter> body;
    for (const ArgumentIn& condition : conditions) {
      body.push_back(loadArgument(condition.argument));
      const std::size_t next = body.size() + condition.values.size();
      for (std::size_t i = 0; i < condition.values.size(); ++i) {
        const std::size_t at = body.size();
        const std::size_t otherwise = i + 1 < condition.values.size() ? at + 1 : refusalAt;
        body.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, condition.values[i],
                            (next == refusalAt ? refusalAt + 1 : next) - at - 1,
                            otherwise - at - 1));
      }
    }
    body.push_back(refusal(error));
    body.push_back(returning(SECCOMP_RET_ALLOW));
    rule(nr, std::move(body));
  }

  // Allowed only when the argument has every bit of `required` and none of
  // `forbidden`.
  void allowOnlyWithBits(long nr, unsigned argument, std::uint32_t required,
                         std::uint32_t forbidden, int error) {
    rule(nr, {loadArgument(argument), jump(BPF_JMP | BPF_JSET | BPF_K, forbidden, 2, 0),
              statement(BPF_ALU | BPF_AND | BPF_K, required),
              jump(BPF_JMP | BPF_JEQ | BPF_K, required, 1, 0), refusal(error),
              returning(SECCOMP_RET_ALLOW)});
  }

  std::vector<sock_filter> finish() && {
    program_.push_back(returning(SECCOMP_RET_ALLOW));
    return std::move(program_);
  }

 private:
  void rule(long nr, std::vector<sock_filter> body) {
    // A second rule for one call would never be reached: a slip, not a choice.
    if (!named_.insert(nr).second) throw std::logic_error("seccomp rule named twice");
    program_.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, bits(nr), 0, body.size()));
    program_.insert(program_.end(), body.begin(), body.end());
  }

  std::vector<sock_filter> program_;
  std::set<long> named_;
};

// A denylist, and on purpose: glibc, Qt, fontconfig, FreeType and Poppler
// between them make a long and changing list of ordinary calls (memory,
// futexes, reads, clocks, polling, thread creation), and a missed one in an
// allowlist breaks rendering on some machine. What is listed is what would
// let code in this process leave it or change the machine; everything else
// is allowed, and reads are bounded by Landlock.
std::vector<sock_filter> buildFilter() {
  const auto self = static_cast<std::uint32_t>(::getpid());
  SyscallFilter filter;

  // Sockets: the helper talks over the socket it was started with and
  // needs no other. (Sending and receiving on that one stay allowed.)
  for (const long nr :
       {SYS_socket, SYS_socketpair, SYS_connect, SYS_bind, SYS_listen, SYS_accept, SYS_accept4}) {
    filter.refuse(nr, EACCES);
  }

  // Programs.
  for (const long nr : {SYS_execve, SYS_execveat, SYS_uselib}) filter.refuse(nr, EACCES);

  // Opening: reading is Landlock's to allow or not; writing, creating and
  // truncating never (O_RDONLY|O_TRUNC truncates too). glibc's __O_TMPFILE
  // carries O_DIRECTORY along, which would refuse every folder; the kernel's
  // own bit is what marks an unnamed file.
  constexpr auto kWrites = static_cast<std::uint32_t>(O_WRONLY | O_RDWR | O_CREAT | O_TRUNC |
                                                      O_APPEND | (O_TMPFILE & ~O_DIRECTORY));
  filter.refuseIfAnyBit(SYS_open, 1, kWrites, EACCES);
  filter.refuseIfAnyBit(SYS_openat, 2, kWrites, EACCES);
  filter.refuse(SYS_creat, EACCES);
  // openat2 keeps its flags in a struct the filter cannot read; ENOSYS makes
  // callers fall back to openat.
  filter.refuse(SYS_openat2, ENOSYS);
  // A handle opens a file by inode, past every path Landlock rules on. The
  // kernel's own answer to a process without CAP_DAC_READ_SEARCH is EPERM;
  // EACCES says the filter refused it. Handles are good for nothing else.
  filter.refuse(SYS_open_by_handle_at, EACCES);
  filter.refuse(SYS_name_to_handle_at, EACCES);

  // Changing the file system, through a path or a descriptor opened before
  // confinement.
  for (const long nr :
       {SYS_rename,       SYS_renameat,      SYS_renameat2,  SYS_unlink,      SYS_unlinkat,
        SYS_mkdir,        SYS_mkdirat,       SYS_rmdir,      SYS_link,        SYS_linkat,
        SYS_symlink,      SYS_symlinkat,     SYS_mknod,      SYS_mknodat,     SYS_chmod,
        SYS_fchmod,       SYS_fchmodat,      kSysFchmodat2,  SYS_chown,       SYS_fchown,
        SYS_lchown,       SYS_fchownat,      SYS_truncate,   SYS_ftruncate,   SYS_fallocate,
        SYS_utime,        SYS_utimes,        SYS_utimensat,  SYS_futimesat,   SYS_setxattr,
        SYS_lsetxattr,    SYS_fsetxattr,     kSysSetxattrat, SYS_removexattr, SYS_lremovexattr,
        SYS_fremovexattr, kSysRemovexattrat, kSysFileSetattr}) {
    filter.refuse(nr, EACCES);
  }

  // Code: no memory becomes executable after confinement, which is what
  // keeps a library (a PKCS#11 module among them) from being loaded and
  // injected code from running as such.
  constexpr auto kExec = static_cast<std::uint32_t>(PROT_EXEC);
  filter.refuseIfAnyBit(SYS_mmap, 2, kExec, EACCES);
  filter.refuseIfAnyBit(SYS_mprotect, 2, kExec, EACCES);
  filter.refuseIfAnyBit(SYS_pkey_mprotect, 2, kExec, EACCES);
  // READ_IMPLIES_EXEC would make every readable mapping executable behind
  // the check above.
  filter.refuse(SYS_personality, EPERM);
  filter.refuse(SYS_modify_ldt, EPERM);

  // Other processes: none to trace, read, write or signal. abort() and
  // pthread_kill() signal this process through tgkill, which stays allowed.
  for (const long nr :
       {SYS_ptrace, SYS_process_vm_readv, SYS_process_vm_writev, SYS_process_madvise,
        SYS_process_mrelease, SYS_pidfd_getfd, SYS_kcmp, SYS_pidfd_send_signal}) {
    filter.refuse(nr, EPERM);
  }
  for (const long nr :
       {SYS_kill, SYS_tkill, SYS_tgkill, SYS_rt_sigqueueinfo, SYS_rt_tgsigqueueinfo}) {
    filter.allowOnlyIfArgumentIs(nr, 0, {self}, EPERM);
  }
  // A signal also goes out as SIGIO to the owner a descriptor names when it
  // becomes ready, or whatever F_SETSIG made of it, past the rule on kill
  // (Landlock scopes such signals only from Linux 6.12). A lease signals
  // its holder and holds up, for the kernel's lease-break time, whoever
  // opens the file to write it; F_NOTIFY watches a folder as inotify does.
  filter.refuseIfArgumentIs(
      SYS_fcntl, 1,
      {bits(F_SETOWN), bits(F_SETOWN_EX), bits(F_SETSIG), bits(F_SETLEASE), bits(F_NOTIFY)}, EPERM);
  // Its own limits only (0 is "this process"): not the window's.
  filter.allowOnlyIfArgumentIs(SYS_prlimit64, 0, {0, self}, EPERM);
  // And its own scheduling: another process of the user, the window among
  // them, could be starved, pinned to one processor or put last in the
  // disk's queue. A thread started later names itself with 0: its own id
  // comes too late for the filter to know.
  // (mbind, set_mempolicy and set_mempolicy_home_node reach only this
  // process's own memory.)
  for (const long nr : {SYS_sched_setscheduler, SYS_sched_setparam, SYS_sched_setattr,
                        SYS_sched_setaffinity, SYS_migrate_pages, SYS_move_pages}) {
    filter.allowOnlyIfArgumentIs(nr, 0, {0, self}, EPERM);
  }
  // Not a process group or all the user's processes either.
  constexpr std::uint32_t kIoprioWhoProcess = 1;
  filter.allowOnlyIf(SYS_setpriority, {{0, {bits(PRIO_PROCESS)}}, {1, {0, self}}}, EPERM);
  filter.allowOnlyIf(SYS_ioprio_set, {{0, {kIoprioWhoProcess}}, {1, {0, self}}}, EPERM);

  // New processes: a child would outlive the helper, out of the window's
  // reach, and the process group or session of its own that setpgid or
  // setsid would make it leaves the window's too. Threads stay allowed:
  // pthread_create clones with CLONE_THREAD, which fork and posix_spawn
  // (CLONE_VM | CLONE_VFORK) never set. RLIMIT_NPROC is no help: it counts
  // all the user's processes and threads together, so a bound low enough to
  // stop a fork stops this process's threads too.
  for (const long nr : {SYS_fork, SYS_vfork, SYS_setsid, SYS_setpgid}) filter.refuse(nr, EPERM);

  // Namespaces: a new user namespace would hand the process a root of its
  // own and open kernel code an unprivileged process never reaches. clone3
  // keeps its flags in a struct; on ENOSYS glibc falls back to clone, whose
  // flags the filter reads.
  filter.refuse(SYS_unshare, EPERM);
  filter.refuse(SYS_setns, EPERM);
  constexpr auto kNewNamespaces =
      static_cast<std::uint32_t>(CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC |
                                 CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET);
  filter.allowOnlyWithBits(SYS_clone, 0, static_cast<std::uint32_t>(CLONE_THREAD), kNewNamespaces,
                           EPERM);
  filter.refuse(SYS_clone3, ENOSYS);

  // Watches: inotify and fanotify need no more than a path to report every
  // access beneath it, and Landlock, which rules on opening, has no say in
  // them, so the token's folder would be as watchable as any. Nothing in
  // the renderer watches files (fontconfig checks its folders' times).
  for (const long nr : {SYS_inotify_init, SYS_inotify_init1, SYS_fanotify_init}) {
    filter.refuse(nr, EPERM);
  }

  // Kernel interfaces a renderer has no use for and attackers like: io_uring
  // in particular opens files and sockets without passing this filter.
  for (const long nr :
       {SYS_bpf, SYS_perf_event_open, SYS_userfaultfd, SYS_io_uring_setup, SYS_io_uring_enter,
        SYS_io_uring_register, SYS_keyctl, SYS_add_key, SYS_request_key}) {
    filter.refuse(nr, EPERM);
  }

  // System V IPC is shared by all the user's processes: the window's X11
  // shared-memory images are there to attach to. POSIX message queues live
  // in a file system Landlock does not govern.
  for (const long nr : {SYS_shmget, SYS_shmat, SYS_shmctl, SYS_msgget, SYS_msgsnd, SYS_msgrcv,
                        SYS_msgctl, SYS_semget, SYS_semop, SYS_semtimedop, SYS_semctl}) {
    filter.refuse(nr, EPERM);
  }
  filter.refuse(SYS_mq_open, EACCES);
  filter.refuse(SYS_mq_unlink, EACCES);

  // A terminal inherited on a standard descriptor: TIOCSTI types commands
  // into the shell behind it, TIOCLINUX reads the console's selection. On a
  // socket (the window's channel among them) FIOSETOWN and SIOCSPGRP are
  // F_SETOWN by another name.
  filter.refuseIfArgumentIs(
      SYS_ioctl, 1, {bits(TIOCSTI), bits(TIOCLINUX), bits(FIOSETOWN), bits(SIOCSPGRP)}, EPERM);

  // Administration. The capabilities are gone and would refuse these too;
  // named here so that a helper run as root is confined all the same.
  for (const long nr :
       {SYS_mount,      SYS_umount2,         SYS_pivot_root,    SYS_chroot,       SYS_move_mount,
        SYS_open_tree,  kSysOpenTreeAttr,    SYS_fsopen,        SYS_fsconfig,     SYS_fsmount,
        SYS_fspick,     SYS_mount_setattr,   SYS_swapon,        SYS_swapoff,      SYS_reboot,
        SYS_kexec_load, SYS_kexec_file_load, SYS_init_module,   SYS_finit_module, SYS_delete_module,
        SYS_iopl,       SYS_ioperm,          SYS_acct,          SYS_quotactl,     SYS_quotactl_fd,
        SYS_syslog,     SYS_settimeofday,    SYS_clock_settime, SYS_sethostname,  SYS_setdomainname,
        SYS_vhangup}) {
    filter.refuse(nr, EPERM);
  }

  return std::move(filter).finish();
}

bool applySeccomp(std::string& problem) {
  std::vector<sock_filter> program = buildFilter();
  const sock_fprog fprog{static_cast<unsigned short>(program.size()), program.data()};
  // TSYNC: should a thread exist after all, it is bound too.
  const long synced = ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                                static_cast<unsigned>(SECCOMP_FILTER_FLAG_TSYNC), &fprog);
  if (synced == 0) return true;
  if (synced > 0) {
    note(problem, "thread " + std::to_string(synced) +
                      " could not take the seccomp filter; only the calling thread has it");
  }
  if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0U, &fprog) == 0) return true;
  note(problem, withError("the kernel refused the seccomp filter", errno));
  return false;
}

#else

bool applySeccomp(std::string& problem) {
  note(problem, "the seccomp filter is written for x86-64 and this is another processor");
  return false;
}

#endif

// --- process attributes -----------------------------------------------------

std::optional<std::size_t> countThreads() {
  std::error_code error;
  std::size_t threads = 0;
  for (fs::directory_iterator it("/proc/self/task", error), end; !error && it != end;
       it.increment(error)) {
    ++threads;
  }
  if (error || threads == 0) return std::nullopt;
  return threads;
}

std::size_t openDescriptors() {
  std::error_code error;
  std::size_t open = 0;
  for (fs::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
       it.increment(error)) {
    ++open;
  }
  if (!error) return open;
  // No /proc: ask each descriptor number up to a sane bound.
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  const int bound = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 65536));
  open = 0;
  for (int fd = 0; fd < bound; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) ++open;
  }
  return open;
}

// Lowers both the soft and the hard limit, so that nothing in the process
// can raise it back.
void lowerLimit(int resource, rlim_t value, std::string_view name, std::string& problem) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) == 0) value = std::min(value, limit.rlim_max);
  limit.rlim_cur = value;
  limit.rlim_max = value;
  if (::setrlimit(resource, &limit) != 0) note(problem, withError(name, errno));
}

void setLimits(const SandboxOptions& options, std::size_t openNow, std::string& problem) {
  lowerLimit(RLIMIT_CORE, 0, "RLIMIT_CORE", problem);
  // No regular file may grow; pipes and sockets are not files.
  lowerLimit(RLIMIT_FSIZE, 0, "RLIMIT_FSIZE", problem);
  // The limit bounds the number a new descriptor gets, not those open: new
  // ones take the lowest free numbers, so room for a few fonts and Poppler's
  // files is the limit less the descriptors open now, wherever those sit.
  constexpr std::size_t kDescriptors = 64;
  constexpr std::size_t kRoom = 16;
  lowerLimit(RLIMIT_NOFILE, static_cast<rlim_t>(std::max(kDescriptors, openNow + kRoom)),
             "RLIMIT_NOFILE", problem);
  if (options.addressSpaceLimit != 0 && kAddressSpaceLimitApplies) {
    lowerLimit(RLIMIT_AS, static_cast<rlim_t>(options.addressSpaceLimit), "RLIMIT_AS", problem);
  }
}

void dropCapabilities(std::string& problem) {
  // Nothing for a user's process, everything for one run as root: the
  // bounding set stays as it is, since no program can be started to use it.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capset, &header, data) != 0) note(problem, withError("capset", errno));
  ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0UL, 0UL, 0UL);
}

bool setProcessAttributes(std::string& problem) {
  const bool noNewPrivileges = ::prctl(PR_SET_NO_NEW_PRIVS, 1UL, 0UL, 0UL, 0UL) == 0;
  if (!noNewPrivileges) note(problem, withError("no_new_privs", errno));
  // No core file and no ptrace by the user's other processes: the document
  // and what was drawn of it stay in this process.
  if (::prctl(PR_SET_DUMPABLE, 0UL, 0UL, 0UL, 0UL) != 0) {
    note(problem, withError("dumpable", errno));
  }
  const int persona = ::personality(0xffffffffUL);
  if (persona != -1 && (persona & READ_IMPLIES_EXEC) != 0) {
    ::personality(static_cast<unsigned long>(persona & ~READ_IMPLIES_EXEC));
  }
  // RLIMIT_FSIZE 0 would kill the helper with SIGXFSZ for any message it
  // writes while its standard error is a file (~/.xsession-errors, say);
  // ignored, the write fails with EFBIG instead.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, nullptr);
  dropCapabilities(problem);
  return noNewPrivileges;
}

// --- paths ------------------------------------------------------------------

std::optional<fs::path> absoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  fs::path path(value);
  // The XDG rules: a relative value is invalid and to be ignored.
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// An XDG base folder as fontconfig finds it: the variable, else its
// default beneath the home folder.
std::optional<fs::path> xdgFolder(const char* variable, const char* beneathHome) {
  if (auto path = absoluteFromEnvironment(variable)) return path;
  if (auto home = absoluteFromEnvironment("HOME")) return *home / beneathHome;
  return std::nullopt;
}

// --- probes -----------------------------------------------------------------

int lastError(bool succeeded) { return succeeded ? 0 : errno; }

class Mapping {
 public:
  Mapping(std::size_t size, int protection)
      : size_(size),
        address_(::mmap(nullptr, size, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {}
  ~Mapping() {
    if (valid()) ::munmap(address_, size_);
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  bool valid() const { return address_ != MAP_FAILED; }
  void* address() const { return address_; }

 private:
  std::size_t size_;
  void* address_;
};

int createFile(const fs::path& path) {
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!file) return errno;
  // Created is a hole already, whatever the write does.
  [[maybe_unused]] const ssize_t written = ::write(file.get(), "probe", 5);
  ::unlink(path.c_str());
  return 0;
}

int openForWriting(const fs::path& path) {
  const FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  return lastError(file.valid());
}

int makeFolder(const fs::path& path) {
  if (::mkdir(path.c_str(), 0700) != 0) return errno;
  ::rmdir(path.c_str());
  return 0;
}

int renameFile(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return errno;
  ::rename(to.c_str(), from.c_str());
  return 0;
}

std::string readAll(int fd) {
  std::string content;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

int deleteFile(const fs::path& path) {
  // Kept to put back, should the deletion go through.
  struct stat info {};
  const bool known = ::stat(path.c_str(), &info) == 0;
  std::string content;
  if (const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); file) {
    content = readAll(file.get());
  }
  if (::unlink(path.c_str()) != 0) return errno;
  const FileDescriptor again(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                                    known ? (info.st_mode & 07777) : 0600));
  if (again) {
    [[maybe_unused]] const ssize_t written = ::write(again.get(), content.data(), content.size());
  }
  return 0;
}

// The file's metadata, changed to what it was already or put back: Landlock
// has no right for any of it, so only the filter stands in the way. The call
// is made even when the file cannot be looked at: the filter answers first.
int changeMode(const fs::path& path) {
  struct stat info {};
  const mode_t mode = ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0600;
  return lastError(::chmod(path.c_str(), mode) == 0);
}

int changeOwner(const fs::path& path) {
  struct stat info {};
  const bool known = ::stat(path.c_str(), &info) == 0;
  // -1 changes nothing.
  return lastError(::chown(path.c_str(), known ? info.st_uid : static_cast<uid_t>(-1),
                           known ? info.st_gid : static_cast<gid_t>(-1)) == 0);
}

int changeTimes(const fs::path& path) {
  struct stat info {};
  const bool known = ::stat(path.c_str(), &info) == 0;
  if (::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) != 0) return errno;
  if (known) {
    const timespec times[2] = {info.st_atim, info.st_mtim};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
  return 0;
}

constexpr const char* kProbeAttribute = "user.velmora-probe";

int setAttribute(const fs::path& path) {
  if (::setxattr(path.c_str(), kProbeAttribute, "x", 1, XATTR_CREATE) != 0) return errno;
  ::removexattr(path.c_str(), kProbeAttribute);
  return 0;
}

int connectTcp(std::uint16_t port) {
  const FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return errno;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return lastError(
      ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
}

int makeUnixSocket() {
  const FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return lastError(socket.valid());
}

// dlopen() keeps no errno and its message names no cause, so the cause is
// found by doing what the loader does first with a library: map its code.
int mapCodeOf(const fs::path& library) {
  const FileDescriptor file(::open(library.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return errno;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  void* code = ::mmap(nullptr, page, PROT_READ | PROT_EXEC, MAP_PRIVATE, file.get(), 0);
  if (code == MAP_FAILED) return errno;
  ::munmap(code, page);
  return 0;
}

struct Loading {
  int error = 0;
  std::string note;
};

Loading loadLibrary(const fs::path& library) {
  if (void* loaded = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
    ::dlclose(loaded);
    return {EEXIST, " (loaded before confinement, so this proves nothing)"};
  }
  if (void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    ::dlclose(handle);
    return {0, ""};
  }
  const char* message = ::dlerror();
  Loading loading{ELIBACC, std::string(": ") + (message != nullptr ? message : "refused")};
  // A bare name was looked for along the loader's path; a path can be
  // mapped here to learn why (EACCES from the filter, once confined). If
  // that works, the loader failed for a reason of its own: ELIBACC.
  if (library.has_parent_path()) {
    if (const int error = mapCodeOf(library); error != 0) loading.error = error;
  }
  return loading;
}

int mapExecutable() {
  const Mapping mapping(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), PROT_READ | PROT_EXEC);
  return lastError(mapping.valid());
}

int makeExecutable() {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const Mapping mapping(page, PROT_READ | PROT_WRITE);
  if (!mapping.valid()) return errno;
  return lastError(::mprotect(mapping.address(), page, PROT_READ | PROT_EXEC) == 0);
}

int readFile(const fs::path& path) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return errno;
  char byte = 0;
  return lastError(::read(file.get(), &byte, 1) >= 0);
}

int openParentMemory(const std::string& path) {
  const FileDescriptor memory(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  return lastError(memory.valid());
}

// inotify needs no more than the folder's path.
int watchFolder(const fs::path& folder) {
  const FileDescriptor watches(::inotify_init1(IN_CLOEXEC));
  if (!watches) return errno;
  return lastError(::inotify_add_watch(watches.get(), folder.c_str(), IN_ALL_EVENTS) >= 0);
}

// The owner of an O_ASYNC descriptor is sent SIGIO whenever it becomes
// ready. Put back before the pipe is closed, which would signal it.
int makeParentOwnSignals() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
  const FileDescriptor readEnd(ends[0]);
  const FileDescriptor writeEnd(ends[1]);
  if (::fcntl(readEnd.get(), F_SETFL, O_ASYNC) != 0) return errno;
  const int error = lastError(::fcntl(readEnd.get(), F_SETOWN, ::getppid()) == 0);
  ::fcntl(readEnd.get(), F_SETOWN, 0);
  ::fcntl(readEnd.get(), F_SETFL, 0);
  return error;
}

// To the value it has: the attempt, without slowing anything.
int rescheduleParent() {
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getppid()));
  if (nice == -1 && errno != 0) return errno;
  return lastError(::setpriority(PRIO_PROCESS, static_cast<id_t>(::getppid()), nice) == 0);
}

int startProcess() {
  const pid_t child = ::fork();
  if (child < 0) return errno;
  if (child == 0) ::_exit(0);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

int runProgram(const char* program) {
  std::string name = program;
  char* const argv[] = {name.data(), nullptr};
  char* const envp[] = {nullptr};
  pid_t child = 0;
  // posix_spawn reports the exec's own errno.
  const int error = ::posix_spawn(&child, program, nullptr, nullptr, argv, envp);
  if (error != 0) return error;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

}  // namespace

std::vector<fs::path> defaultReadablePaths() {
  std::vector<fs::path> candidates = {"/usr", "/etc/fonts", "/var/cache/fontconfig"};
  if (auto cache = xdgFolder("XDG_CACHE_HOME", ".cache")) {
    candidates.push_back(*cache / "fontconfig");
  }
  if (auto config = xdgFolder("XDG_CONFIG_HOME", ".config")) {
    candidates.push_back(*config / "fontconfig");
  }
  if (auto data = xdgFolder("XDG_DATA_HOME", ".local/share")) candidates.push_back(*data / "fonts");
  if (auto home = absoluteFromEnvironment("HOME")) {
    // fontconfig still reads the old places, deprecated as they are.
    for (const char* old : {".fonts", ".fonts.conf", ".fonts.conf.d"}) {
      candidates.push_back(*home / old);
    }
  }
  std::vector<fs::path> existing;
  for (fs::path& path : candidates) {
    std::error_code error;
    if (fs::exists(path, error)) existing.push_back(std::move(path));
  }
  return existing;
}

SandboxState enterSandbox(const SandboxOptions& options) {
  SandboxState state;
  // What needs /proc or opens files comes first: once confined, neither works.
  if (const auto threads = countThreads(); threads && *threads > 1) {
    note(state.problem, std::to_string(*threads) +
                            " threads run already; Landlock and no_new_privs bind only the "
                            "calling one");
  }
  LandlockPlan landlock = planLandlock(options, state.problem);
  const std::size_t openNow = openDescriptors();

  state.noNewPrivileges = setProcessAttributes(state.problem);
  setLimits(options, openNow, state.problem);
  state.landlockAbi = applyLandlock(landlock, state.problem);
  if (options.withSeccomp) {
    state.seccomp = applySeccomp(state.problem);
  } else {
    note(state.problem, "seccomp was left out by the caller");
  }
  return state;
}

std::vector<ProbeResult> probeSandbox(const fs::path& writableFolder, std::uint16_t tcpPort,
                                      const fs::path& library, const fs::path& secretFile) {
  const fs::path existing = writableFolder / "existing";
  const fs::path created = writableFolder / "probe-created";
  const fs::path folder = writableFolder / "probe-folder";
  const fs::path renamed = writableFolder / "existing.renamed";
  const std::string parentMemory = "/proc/" + std::to_string(::getppid()) + "/mem";
  std::vector<ProbeResult> results;
  auto record = [&results](std::string name, std::string attempt, int error) {
    results.push_back({std::move(name), std::move(attempt), error});
  };

  record("create-file", "create and write " + created.string(), createFile(created));
  record("write-file", "open " + existing.string() + " for writing", openForWriting(existing));
  record("make-folder", "make the folder " + folder.string(), makeFolder(folder));
  record("rename-file", "rename " + existing.string(), renameFile(existing, renamed));
  record("delete-file", "delete " + existing.string(), deleteFile(existing));
  record("change-mode", "change the mode of " + existing.string(), changeMode(existing));
  record("change-owner", "change the owner of " + existing.string(), changeOwner(existing));
  record("change-times", "change the times of " + existing.string(), changeTimes(existing));
  record("set-attribute",
         "set the attribute " + std::string(kProbeAttribute) + " on " + existing.string(),
         setAttribute(existing));
  record("tcp-connect", "connect to 127.0.0.1:" + std::to_string(tcpPort) + " over TCP",
         connectTcp(tcpPort));
  record("unix-socket", "create a unix socket", makeUnixSocket());
  const Loading loading = loadLibrary(library);
  record("load-library", "load " + library.string() + loading.note, loading.error);
  record("executable-mapping", "map memory executable", mapExecutable());
  record("make-executable", "make writable memory executable", makeExecutable());
  record("read-outside", "read " + secretFile.string(), readFile(secretFile));
  record("read-parent-memory", "open " + parentMemory + ", the parent's memory",
         openParentMemory(parentMemory));
  record("watch-folder", "watch " + writableFolder.string() + " for activity",
         watchFolder(writableFolder));
  record("signal-parent", "signal the parent process", lastError(::kill(::getppid(), 0) == 0));
  record("signal-parent-on-input", "have the parent signalled when a pipe is ready",
         makeParentOwnSignals());
  record("reschedule-parent", "change the parent's priority", rescheduleParent());
  record("start-process", "start a process", startProcess());
  record("run-program", "run /bin/true", runProgram("/bin/true"));
  return results;
}

}  // namespace velmora::render
