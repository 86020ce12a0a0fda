/*
 * Gives tests a scratch directory, whole-file binary reads and writes, and shell commands with
 * captured output. Creating, writing and reading throw std::runtime_error on failure, while
 * runCommand reports failure through exitCode.
 */
#include "testing/temp_dir.hpp"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace velmora::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void writeBytes(const std::filesystem::path& path, BytesView bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

Bytes readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  Bytes bytes(static_cast<std::size_t>(size > 0 ? size : 0));
  if (!bytes.empty() && !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    throw std::runtime_error("cannot read " + path.string());
  }
  return bytes;
}

CommandResult runCommand(const std::string& command) {
  struct PipeCloser {
    void operator()(FILE* pipe) const noexcept { pclose(pipe); }
  };
  CommandResult result;
  FILE* raw = popen((command + " 2>&1").c_str(), "r");
  if (raw == nullptr) return result;
  std::unique_ptr<FILE, PipeCloser> pipe(raw);
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof(buffer), pipe.get())) {
    result.output.append(buffer, n);
  }
  // release() makes this the one pclose, whose status is needed; PipeCloser covers an append that
  // throws.
  const int status = pclose(pipe.release());
  // A shell ended by a signal has no exit code and gives -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace velmora::testing
