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

// UTF-8 whatever the platform's narrow encoding (a Cyrillic name on Windows).
std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path fromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Creates the file only when it does not exist yet; false when it does.
bool tryWriteNew(const std::filesystem::path& path, BytesView bytes) {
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
  std::size_t written = 0;
  while (written < bytes.size()) {
    const auto n = writeSome(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      const std::string reason = std::strerror(error);
      closeFile(fd);
      fail(reason);
    }
    written += static_cast<std::size_t>(n);
  }
  // On disk before anyone is told it was saved: a crash right after the
  // notice must not leave an empty signed copy.
  if (syncFile(fd) != 0) {
    const int error = errno;
    const std::string reason = std::strerror(error);
    closeFile(fd);
    fail(reason);
  }
  if (closeFile(fd) != 0) {
    const int error = errno;
    fail(std::strerror(error));
  }
  return true;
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
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    auto candidate = copyName(source, directory, attempt, label);
    if (tryWriteNew(candidate, bytes)) return candidate;
  }
  throw std::runtime_error("No free output name for " + utf8(source));
}

void writeNewFile(const std::filesystem::path& path, BytesView bytes) {
  if (!tryWriteNew(path, bytes)) {
    throw std::runtime_error(utf8(path) + " already exists; it is not overwritten");
  }
}

void replaceWhole(const std::filesystem::path& path, BytesView bytes) {
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  const std::string hidden = "." + utf8(path.filename()) + ".";
  std::filesystem::path part;
  try {
    for (int attempt = 0; attempt < kAttempts && part.empty(); ++attempt) {
      auto candidate = folder / fromUtf8(hidden + std::to_string(attempt) + ".part");
      if (tryWriteNew(candidate, bytes)) part = std::move(candidate);
    }
  } catch (const std::exception&) {
    // The temporary name means nothing to the user; the chosen one does.
    std::error_code ignored;
    const bool folderExists = std::filesystem::is_directory(folder, ignored);
    throw std::runtime_error(
        "Cannot write " + utf8(path) + ": " +
        (folderExists ? "the folder cannot be written" : "the folder does not exist"));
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
}

}  // namespace velmora::files
