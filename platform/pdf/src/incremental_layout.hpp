#pragma once

// Lays out an incremental update after the original bytes: the objects, then
// a cross-reference section of the same kind as the file's last one (a table
// or a cross-reference stream), then the trailer with /Prev.

#include "bytes.hpp"
#include "pdf_object_writer.hpp"

#include <map>
#include <optional>
#include <string>

namespace velmora::pdf {

struct IncrementTrailer {
  std::string root;                 // "1 0 R"
  std::optional<std::string> info;  // "5 0 R"
  std::optional<std::string> id;    // "[<...> <...>]"
};

struct LaidOutIncrement {
  Bytes bytes;                               // the original followed by the increment
  std::map<int, std::size_t> objectOffsets;  // where each object of the increment starts
};

// The offset that the last "startxref" of the file names; nullopt when there is none.
std::optional<std::size_t> lastStartXref(BytesView pdf);
// True when the cross-reference section at `offset` is a stream, not a table.
bool isXrefStreamAt(BytesView pdf, std::size_t offset);

LaidOutIncrement layOutIncrement(BytesView original, const PdfObjectWriter& objects,
                                 const IncrementTrailer& trailer);

}  // namespace velmora::pdf
