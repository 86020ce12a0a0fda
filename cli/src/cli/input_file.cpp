/*
 * Reads a regular file whole into a buffer that already has room for later appends. The path is
 * opened first and then examined through the descriptor, so the checks and the reads concern the
 * same file even if the name is replaced meanwhile. The size seen at that point is binding: fewer
 * or more bytes is an error, not a partial result.
 */
#include "cli/input_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace velmora::cli {
namespace {

// Closes the descriptor on every path.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    // Negative when open failed; readInputFile then throws with this object already in scope.
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Bytes readInputFile(const std::string& path, std::size_t spare) {
  auto fail = [&](const std::string& reason) {
    return std::runtime_error("cannot read " + path + ": " + reason);
  };
  // O_NONBLOCK: opening a FIFO without a writer must not hang the program.
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) throw fail(std::strerror(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw fail(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) {
    throw fail(S_ISDIR(info.st_mode)    ? "it is a directory"
               : S_ISFIFO(info.st_mode) ? "it is a pipe, not a file"
                                        : "it is not a regular file");
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  Bytes bytes;
  // Reserve before resize, so the buffer is allocated once at its full capacity.
  reserveLarge(bytes, size + spare);
  bytes.resize(size);
  std::size_t done = 0;
  // read may return fewer bytes than asked for, so it continues at the offset reached.
  while (done < size) {
    const ssize_t got = ::read(fd.get(), bytes.data() + done, size - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw fail(std::strerror(errno));
    }
    if (got == 0) throw fail("the file was shortened while it was read");
    done += static_cast<std::size_t>(got);
  }
  // Tries one byte past the expected end: getting one means the file has grown.
  std::uint8_t more = 0;
  ssize_t extra = 0;
  do {
    extra = ::read(fd.get(), &more, 1);
  } while (extra < 0 && errno == EINTR);
  if (extra > 0) throw fail("the file grew while it was read");
  return bytes;
}

}  // namespace velmora::cli
