/*
 * Writes results under names that do not exist yet. writeSignedCopy asks signedOutputCandidate for
 * one name after another and tries to create each, while writeNewFile tries a single given path;
 * both go through tryWriteNew, where creating the file is also the test that the name is free.
 */
#include "output_path.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace velmora::cli {
namespace {

// Creates the file only when it does not exist yet; false when it does.
bool tryWriteNew(const std::filesystem::path& path, BytesView bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    throw std::runtime_error("Cannot create " + path.string() + ": " + std::strerror(errno));
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    // write may accept fewer bytes than asked, so the loop continues from what was written.
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string reason = std::strerror(errno);
      ::close(fd);
      ::unlink(path.c_str());  // a partial file is worse than none
      throw std::runtime_error("Cannot write " + path.string() + ": " + reason);
    }
    written += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close.
  if (::close(fd) != 0) {
    ::unlink(path.c_str());
    throw std::runtime_error("Cannot write " + path.string() + ": " + std::strerror(errno));
  }
  return true;
}

}  // namespace

std::filesystem::path signedOutputCandidate(const std::filesystem::path& source,
                                            const std::optional<std::filesystem::path>& directory,
                                            int attempt, std::string_view label) {
  const std::filesystem::path folder = directory ? *directory : source.parent_path();
  std::string name = source.filename().string();
  // Only the last extension goes: "a.b.pdf" gives "a.b".
  if (const auto dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  const std::string suffix = " (" + std::string(label) + ")";
  // With the label "signed", "in (signed).pdf" gives "in (signed).pdf" again; with "extended"
  // nothing is cut and the result is "in (signed) (extended).pdf".
  if (name.ends_with(suffix)) name.resize(name.size() - suffix.size());
  name += suffix;
  if (attempt > 0) name += " (" + std::to_string(attempt) + ")";
  return folder / (name + ".pdf");
}

std::filesystem::path writeSignedCopy(const std::filesystem::path& source,
                                      const std::optional<std::filesystem::path>& directory,
                                      BytesView bytes, std::string_view label) {
  for (int attempt = 0; attempt < 10000; ++attempt) {
    // Attempt 0 is the name without a number; the last one tried ends in "(9999)".
    const auto candidate = signedOutputCandidate(source, directory, attempt, label);
    if (tryWriteNew(candidate, bytes)) return candidate;
  }
  throw std::runtime_error("No free output name for " + source.string());
}

void writeNewFile(const std::filesystem::path& path, BytesView bytes) {
  if (!tryWriteNew(path, bytes)) {
    throw std::runtime_error(path.string() + " already exists; it is not overwritten");
  }
}

}  // namespace velmora::cli
