#pragma once

#include "bytes.hpp"

#include <string>

namespace velmora::cli {

// A file mapped read-only into memory: the engine reads the input PDF in
// place instead of through a second, zero-filled copy.
class MappedFile {
 public:
  explicit MappedFile(const std::string& path);  // std::runtime_error when unreadable
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  BytesView bytes() const { return {data_, size_}; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace velmora::cli
