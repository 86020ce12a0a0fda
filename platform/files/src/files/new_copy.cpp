#include "files/new_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace velmora::files {
namespace {

constexpr int kAttempts = 10000;

#ifdef _WIN32
int openNew(const std::filesystem::path& path) {
  return ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}
int writeSome(int fd, const std::uint8_t* data, std::size_t size) {
  return ::_write(fd, data, static_cast<unsigned int>(std::min<std::size_t>(size, 1 << 30)));
}
int closeFile(int fd) { return ::_close(fd); }
int syncFile(int fd) { return ::_commit(fd); }
#else
int openNew(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
}
ssize_t writeSome(int fd, const std::uint8_t* data, std::size_t size) {
  return ::write(fd, data, size);
}
int closeFile(int fd) { return ::close(fd); }
int syncFile(int fd) { return ::fsync(fd); }
#endif

#ifdef __linux__
// A file with no name yet in the folder of `path`: a write that fails or a
// crash leaves nothing behind, and no reader ever sees the file half
// written. -1 with errno when the file system cannot make one.
int openUnnamed(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
}

enum class Naming { named, taken, refused };

// Gives the unnamed file `fd` the name `path`, which it never takes from
// another file. Refused where the system will not link it (no /proc and no
// privilege for the other way, a file system's rule): the caller then writes
// under the name the old way.
Naming nameUnnamed(int fd, const std::filesystem::path& path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return Naming::named;
  }
  if (errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0 &&
      ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) {
    return Naming::named;  // no /proc: the privileged way
  }
  return errno == EEXIST ? Naming::taken : Naming::refused;
}
#endif

// Puts a folder's list of names on disk after a file was named in it: the
// file's own sync does not cover its name everywhere. Best effort: some file
// systems cannot sync a folder, and the file is written either way.
void syncFolderOf(const std::filesystem::path& path) {
#ifdef __linux__
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
#else
  (void)path;
#endif
}

// UTF-8 whatever the platform's narrow encoding (a Cyrillic name on Windows).
std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path fromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Writes all of `bytes` to `fd` and puts them on disk: the reason when it
// fails (the descriptor is closed then).
std::optional<std::string> writeAll(int fd, BytesView bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const auto n = writeSome(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      closeFile(fd);
      return std::strerror(error);
    }
    written += static_cast<std::size_t>(n);
  }
  // On disk before anyone is told it was saved: a crash right after the
  // notice must not leave an empty signed copy.
  if (syncFile(fd) != 0) {
    const int error = errno;
    closeFile(fd);
    return std::strerror(error);
  }
  return std::nullopt;
}

// Creates the file only when it does not exist yet; false when it does.
bool tryWriteNamed(const std::filesystem::path& path, BytesView bytes) {
  const int fd = openNew(path);
  if (fd < 0) {
    const int error = errno;
    if (error == EEXIST) return false;
    throw std::runtime_error("Cannot create " + utf8(path) + ": " + std::strerror(error));
  }
  auto fail = [&](const std::string& reason) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);  // a partial file is worse than none
    throw std::runtime_error("Cannot write " + utf8(path) + ": " + reason);
  };
  if (const auto problem = writeAll(fd, bytes)) fail(*problem);
  if (closeFile(fd) != 0) {
    const int error = errno;
    fail(std::strerror(error));
  }
  syncFolderOf(path);
  return true;
}

// Writes `bytes` under the first of `candidate(0)` ... `candidate(attempts - 1)`
// that does not exist (all in one folder), never replacing a file; the name
// written, or nullopt when every one is taken. Where the file system allows, the bytes are written
// once into an unnamed file that takes its name only when they are all on disk: a failed write or a
// crash leaves nothing behind, no reader sees the file half written, and a taken name costs no
// second write.
std::optional<std::filesystem::path> writeFirstFree(
    const std::function<std::filesystem::path(int)>& candidate, int attempts, BytesView bytes) {
#ifdef __linux__
  const std::filesystem::path first = candidate(0);
  const int fd = openUnnamed(first);
  if (fd >= 0) {
    if (const auto problem = writeAll(fd, bytes)) {
      throw std::runtime_error("Cannot write " + utf8(first) + ": " + *problem);
    }
    for (int attempt = 0; attempt < attempts; ++attempt) {
      const std::filesystem::path path = attempt == 0 ? first : candidate(attempt);
      const Naming naming = nameUnnamed(fd, path);
      if (naming == Naming::taken) continue;
      closeFile(fd);  // written and synced: a late error on close changes nothing
      if (naming == Naming::named) {
        syncFolderOf(path);
        return path;
      }
      // The unnamed file went with its descriptor; the bytes are written
      // under the free names left, the old way.
      for (int rest = attempt; rest < attempts; ++rest) {
        auto named = rest == attempt ? path : candidate(rest);
        if (tryWriteNamed(named, bytes)) return named;
      }
      return std::nullopt;
    }
    closeFile(fd);
    return std::nullopt;
  }
  // Only a file system without unnamed files falls back to writing under
  // the name; any other refusal is the folder's and is reported as such.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    const int error = errno;
    throw std::runtime_error("Cannot create " + utf8(first) + ": " + std::strerror(error));
  }
#endif
  for (int attempt = 0; attempt < attempts; ++attempt) {
    auto path = candidate(attempt);
    if (tryWriteNamed(path, bytes)) return path;
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path copyName(const std::filesystem::path& source,
                               const std::optional<std::filesystem::path>& directory, int attempt,
                               std::string_view label) {
  const std::filesystem::path folder = directory ? *directory : source.parent_path();
  std::string name = utf8(source.filename());
  if (const auto dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  const std::string suffix = " (" + std::string(label) + ")";
  if (name.ends_with(suffix)) name.resize(name.size() - suffix.size());
  name += suffix;
  if (attempt > 0) name += " (" + std::to_string(attempt) + ")";
  return folder / fromUtf8(name + ".pdf");
}

std::filesystem::path firstFreeCopyName(const std::filesystem::path& source,
                                        const std::optional<std::filesystem::path>& directory,
                                        std::string_view label) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    auto candidate = copyName(source, directory, attempt, label);
    std::error_code error;
    const bool taken = std::filesystem::exists(candidate, error);
    if (error) {
      throw std::runtime_error("Cannot look at " + utf8(candidate) + ": " + error.message());
    }
    if (!taken) return candidate;
  }
  throw std::runtime_error("No free output name for " + utf8(source));
}

std::filesystem::path writeNewCopy(const std::filesystem::path& source,
                                   const std::optional<std::filesystem::path>& directory,
                                   BytesView bytes, std::string_view label) {
  auto written = writeFirstFree(
      [&](int attempt) { return copyName(source, directory, attempt, label); }, kAttempts, bytes);
  if (!written) throw std::runtime_error("No free output name for " + utf8(source));
  return std::move(*written);
}

void writeNewFile(const std::filesystem::path& path, BytesView bytes) {
  if (!writeFirstFree([&](int) { return path; }, 1, bytes)) {
    throw std::runtime_error(utf8(path) + " already exists; it is not overwritten");
  }
}

void replaceWhole(const std::filesystem::path& path, BytesView bytes) {
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  const std::string hidden = "." + utf8(path.filename()) + ".";
  std::filesystem::path part;
  try {
    part = writeFirstFree(
               [&](int attempt) {
                 return folder / fromUtf8(hidden + std::to_string(attempt) + ".part");
               },
               kAttempts, bytes)
               .value_or(std::filesystem::path());
  } catch (const std::exception& failure) {
    // The temporary name means nothing to the user; the chosen one and the
    // system's reason do.
    std::error_code ignored;
    const bool folderExists = std::filesystem::is_directory(folder, ignored);
    const std::string what = failure.what();
    const std::size_t reason = what.rfind(": ");
    throw std::runtime_error("Cannot write " + utf8(path) + ": " +
                             (!folderExists ? std::string("the folder does not exist")
                              : reason == std::string::npos
                                  ? std::string("the folder cannot be written")
                                  : what.substr(reason + 2)));
  }
  if (part.empty()) throw std::runtime_error("Cannot write " + utf8(path));
  std::error_code error;
  // A file the user replaces keeps who may read it.
  const auto existing = std::filesystem::status(path, error);
  if (!error && std::filesystem::is_regular_file(existing)) {
    std::filesystem::permissions(part, existing.permissions(), error);
  }
  error.clear();
  std::filesystem::rename(part, path, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    throw std::runtime_error("Cannot write " + utf8(path) + ": " + error.message());
  }
  syncFolderOf(path);
}

}  // namespace velmora::files
