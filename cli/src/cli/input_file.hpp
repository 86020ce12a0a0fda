#pragma once

#include "bytes/bytes.hpp"

#include <string>

namespace velmora::cli {

// The whole of a regular file, read into memory. Read rather than mapped: a
// mapping dies with SIGBUS when another program truncates the file while the
// engine waits for the network. A FIFO, device or directory is refused at once
// (opening never blocks), as is a file that changes size while it is read.
// std::runtime_error with a clear reason otherwise. `spare`: capacity kept
// beyond the file, so that what is appended to it later (a signature's
// revisions) never moves the whole file.
Bytes readInputFile(const std::string& path, std::size_t spare = 0);

}  // namespace velmora::cli
