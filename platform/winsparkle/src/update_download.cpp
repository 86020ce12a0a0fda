#include "update_download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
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
  url = url.substr(0, url.find_first_of("?#"));
  const std::size_t slash = url.rfind('/');
  std::string name(slash == std::string_view::npos ? url : url.substr(slash + 1));
  for (char& c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == '+';
    if (!allowed) c = '_';
  }
  name.erase(0, name.find_first_not_of('.'));
  if (name.size() > 128) name.erase(0, name.size() - 128);
  return name.empty() ? std::string("update") : name;
}

namespace {

std::string numberedName(const std::string& name, int number) {
  if (number == 1) return name;
  const std::size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  return stem + " (" + std::to_string(number) + ")" + extension;
}

bool sameContent(const fs::path& path, BytesView bytes) {
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(path, error)) || fs::file_size(path, error) != bytes.size()) {
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  const Bytes existing((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return existing.size() == bytes.size() && std::equal(existing.begin(), existing.end(), bytes.begin());
}

}  // namespace

fs::path writeNewFile(const fs::path& directory, const std::string& name, BytesView bytes) {
  fs::create_directories(directory);
  for (int number = 1; number <= 1000; ++number) {
    const fs::path target = directory / numberedName(name, number);
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
      // The same archive fetched again by a later check is not kept twice.
      if (errno == EEXIST && sameContent(target, bytes)) return target;
      if (errno == EEXIST) continue;
      throw std::system_error(errno, std::generic_category(), "cannot create " + target.string());
    }
    std::size_t written = 0;
    int failure = 0;
    while (written < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failure = n < 0 ? errno : EIO;
        break;
      }
      written += static_cast<std::size_t>(n);
    }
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
