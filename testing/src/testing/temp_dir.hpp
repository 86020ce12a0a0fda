#pragma once

#include "bytes/bytes.hpp"

#include <filesystem>
#include <string>

namespace velmora::testing {

// A fresh directory under the system's temporary directory, removed with its
// contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void writeBytes(const std::filesystem::path& path, BytesView bytes);
Bytes readBytes(const std::filesystem::path& path);

struct CommandResult {
  int exitCode = -1;
  std::string output;  // standard output and standard error together
};

// Runs `command` through /bin/sh. Only for tests, with commands they build
// from paths they created themselves.
CommandResult runCommand(const std::string& command);

}  // namespace velmora::testing
