#pragma once

// The confinement the page renderer `direzezoz-render` puts itself into
// before it reads the first byte of a document. Poppler parses whatever a
// stranger put into a PDF; should a bug in it hand that stranger the helper,
// the stranger is to find a process that can read fonts and little else: no
// file it can create or change, no socket, no program, no library it can
// load (so no PKCS#11 module either), no other process it can signal, trace
// or read. The window and its token session stay out of reach.
//
// Three layers, each meant to hold on its own:
//  - process attributes: no_new_privs, not dumpable, no capabilities, and
//    limits (no core file, no file growth, few descriptors, bounded memory);
//  - Landlock, where the kernel has it: reads only beneath the folders asked
//    for, no writes anywhere, no TCP, no abstract sockets or signals out;
//  - a seccomp filter: the system calls that make sockets, start processes
//    or programs, write files or change their metadata, map code, watch
//    files or reach other processes answer with an error.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::render {

// Sanitizer runtimes reserve terabytes of shadow address space at start-up,
// so a bound on the address space would only make every allocation fail.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kAddressSpaceLimitApplies = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
inline constexpr bool kAddressSpaceLimitApplies = false;
#else
inline constexpr bool kAddressSpaceLimitApplies = true;
#endif
#else
inline constexpr bool kAddressSpaceLimitApplies = true;
#endif

struct SandboxOptions {
  // Folders (or single files) the process may still read beneath; one that
  // does not exist is passed over, which only withholds access.
  std::vector<std::filesystem::path> readable;
  // Bytes for RLIMIT_AS; 0 sets none, and sanitizer builds set none either
  // (see kAddressSpaceLimitApplies). Leave room for glibc's per-thread malloc
  // arenas, which reserve 128 MiB of address space each.
  std::uint64_t addressSpaceLimit = 0;
  // The helper keeps both on. Leaving one out is how a test shows that the
  // other holds on its own, as it must on a kernel without Landlock.
  bool withLandlock = true;
  bool withSeccomp = true;
};

struct SandboxState {
  bool noNewPrivileges = false;
  bool seccomp = false;
  // The Landlock ABI whose rules now hold; 0 when none do (the kernel has no
  // Landlock, or it was left out): then seccomp alone keeps files unwritten,
  // but files outside `readable` stay readable.
  int landlockAbi = 0;
  // Why a layer could not be put up, or went up narrower than asked; empty
  // when everything went up as asked.
  std::string problem;
};

// What a Poppler renderer needs to read once confined: /usr (libraries'
// data, system fonts, Poppler's own data under share/poppler), fontconfig's
// configuration and caches, and the user's fonts and font configuration,
// following the XDG variables as fontconfig does. Only those that exist.
std::vector<std::filesystem::path> defaultReadablePaths();

// Confines the calling process for the rest of its life. Call it from main()
// before any other thread exists (Landlock and no_new_privs bind only the
// calling thread) and before any untrusted byte is read. Descriptors already
// open stay usable as they were opened: hand the document and the channel to
// the window in before the call. Layers the kernel cannot provide are
// reported in `problem`, not thrown.
SandboxState enterSandbox(const SandboxOptions& options);

// What `direzezoz-render --check-sandbox` attempts once confined.
struct ProbeResult {
  std::string name;     // a stable key, such as "tcp-connect"
  std::string attempt;  // what was tried, for a person
  int error = 0;        // errno; 0 means the attempt succeeded: a hole
};

// Tries, in this order, and reports how each attempt ended:
//   create-file, write-file, make-folder, rename-file, delete-file,
//     change-mode, change-owner, change-times, set-attribute (a "user."
//     extended attribute): in `writableFolder`, whose file `existing` the
//     caller has made;
//   tcp-connect to 127.0.0.1:`tcpPort`, which the caller listens on;
//   unix-socket; load-library `library`, best a path: its error is then
//     that of mapping the library's code (dlopen keeps none), while for a
//     bare name or a loader failure of another kind it is ELIBACC; a library
//     loaded already maps nothing and proves nothing, reported as EEXIST;
//   executable-mapping; make-executable;
//   read-outside `secretFile`, a file outside `readable`;
//   read-parent-memory (the window's, for the helper); watch-folder, with
//     inotify, `writableFolder`; signal-parent; signal-parent-on-input,
//     making it the owner of an O_ASYNC pipe; reschedule-parent;
//   start-process, a fork; run-program /bin/true.
// Unconfined, every attempt succeeds, and what it changed it puts back; that
// is what makes a refusal mean something. (set-attribute fails unconfined
// with EOPNOTSUPP on a file system without user attributes.) read-outside
// and read-parent-memory are refused by Landlock alone, so without it they
// are reported as succeeding.
std::vector<ProbeResult> probeSandbox(const std::filesystem::path& writableFolder,
                                      std::uint16_t tcpPort, const std::filesystem::path& library,
                                      const std::filesystem::path& secretFile);

}  // namespace velmora::render
