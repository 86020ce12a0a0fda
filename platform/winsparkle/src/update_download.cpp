/*
 * Finds a folder and a harmless file name for an archive and writes the bytes there without
 * touching a file already present. downloadDirectory and safeArchiveName give the folder and name
 * that writeNewFile takes; writeNewFile then tries numbered names until exclusive creation
 * succeeds or sameContent recognises an identical file. No state is kept between calls: the file
 * system alone decides which names are taken.
 */
#include "update_download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace velmora::winsparkle {
namespace fs = std::filesystem;

fs::path downloadDirectory() {
  for (const char* variable : {"VELMORA_UPDATE_DOWNLOAD_DIR", "XDG_DOWNLOAD_DIR"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return fs::path(value);
  }
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr && *home != '\0' ? home : ".") / "Downloads";
}

std::string safeArchiveName(std::string_view url) {
  // The query and fragment go first, so a slash inside a token is not taken for the last path
  // separator.
  url = url.substr(0, url.find_first_of("?#"));
  const std::size_t slash = url.rfind('/');
  std::string name(slash == std::string_view::npos ? url : url.substr(slash + 1));
  for (char& c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == '+';
    if (!allowed) c = '_';
  }
  // The front is cut rather than the end, so the extension survives. Dots are stripped afterwards
  // because the cut can leave one in front.
  if (name.size() > 128) name.erase(0, name.size() - 128);
  // A name of dots alone becomes empty here, since npos erases everything, and falls back to
  // "update".
  name.erase(0, name.find_first_not_of('.'));
  return name.empty() ? std::string("update") : name;
}

namespace {

std::string numberedName(const std::string& name, int number) {
  if (number == 1) return name;
  const std::size_t dot = name.rfind('.');
  // Only the last dot splits the name: number 2 turns "a.tar.gz" into "a.tar (2).gz". A name
  // without a dot gets the number at its end.
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  return stem + " (" + std::to_string(number) + ")" + extension;
}

// A file of ours (a regular file, not a link, owned by this user and
// writable by nobody else) with exactly these bytes: what an earlier check
// verified and wrote. Read through the descriptor that was checked.
bool sameContent(const fs::path& path, BytesView bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat info {};
  // A size mismatch is settled here, before anything is read.
  bool same = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
              (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
              static_cast<std::uint64_t>(info.st_size) == bytes.size();
  std::size_t offset = 0;
  std::uint8_t chunk[65536];
  while (same && offset < bytes.size()) {
    const ssize_t n = ::read(fd, chunk, std::min(sizeof(chunk), bytes.size() - offset));
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes before the expected end means the file shrank after fstat, so it counts as
    // different.
    if (n <= 0 || std::memcmp(chunk, bytes.data() + offset, static_cast<std::size_t>(n)) != 0) {
      same = false;
      break;
    }
    offset += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return same;
}

}  // namespace

fs::path writeNewFile(const fs::path& directory, const std::string& name, BytesView bytes) {
  fs::create_directories(directory);
  for (int number = 1; number <= 1000; ++number) {
    const fs::path target = directory / numberedName(name, number);
    const int fd =
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
      // errno is saved at once because the system calls in sameContent may overwrite it.
      const int error = errno;
      // The same archive fetched again by a later check is not kept twice.
      if (error == EEXIST && sameContent(target, bytes)) return target;
      if (error == EEXIST) continue;
      throw std::system_error(error, std::generic_category(), "cannot create " + target.string());
    }
    std::size_t written = 0;
    int failure = 0;
    while (written < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A write of zero bytes sets no errno, so EIO stands in; otherwise the failure would look
        // like success.
        failure = n < 0 ? errno : EIO;
        break;
      }
      written += static_cast<std::size_t>(n);
    }
    // Success is reported only after the data is flushed. close can still report an error, but the
    // first failure is the one kept.
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) {
      ::unlink(target.c_str());
      throw std::system_error(failure, std::generic_category(), "cannot write " + target.string());
    }
    return target;
  }
  throw std::runtime_error("no free file name for " + name + " in " + directory.string());
}

}  // namespace velmora::winsparkle
