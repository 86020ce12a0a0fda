#pragma once

// The one writer of incremental updates (signature, DSS and document-timestamp
// revisions): the original bytes unchanged, the objects in the order they were
// set, then a cross-reference section of the same kind as the file's last one
// (a table of 20-byte entries, or a cross-reference stream), the trailer with
// /Prev, "startxref" and "%%EOF".

#include "bytes/bytes.hpp"
#include "pdf/object_encryption.hpp"
#include "pdf/pdf_object_writer.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace velmora::pdf {

struct IncrementTrailer {
  std::string root;                 // "1 0 R"
  std::optional<std::string> info;  // "5 0 R"
  std::optional<std::string> id;    // "[<...> <...>]"
  // Where "%PDF-" starts: readers count every offset of a file that has bytes
  // before its header from the header, so the new section does too.
  std::size_t headerOffset = 0;
  // An encrypted file's encryption: every object of the increment is
  // encrypted with it, and the trailer carries its /Encrypt.
  std::shared_ptr<const ObjectEncryption> encryption;
};

struct LaidOutIncrement {
  Bytes bytes;                               // the original followed by the increment
  std::map<int, std::size_t> objectOffsets;  // where each object of the increment starts
};

// The offset that the last "startxref" of the file names; nullopt when there is none.
std::optional<std::size_t> lastStartXref(BytesView pdf);
// True when the cross-reference section at `offset` is a stream, not a table.
bool isXrefStreamAt(BytesView pdf, std::size_t offset);

struct XrefEntry {
  std::size_t offset = 0;  // for a compressed object: the number of its object stream
  int generation = 0;      // for a compressed object: its index in that stream
  bool compressed = false;
};

// What a damaged file's recovery found: every object where it really is, with
// offsets counted from the "%PDF-" header (as readers count them when bytes
// come before it). An update on such a file lists all of them in a complete
// section without /Prev, so readers never need the broken sections again.
struct RecoveredBase {
  std::map<int, XrefEntry> entries;  // offsets counted from the header
};

// Spare capacity every laid-out or grown file gets, enough for the usual DSS
// revision and a document timestamp's (its 10240-byte token as hex and the
// objects around it): appending them then never moves the whole file.
inline constexpr std::size_t kRoomForLaterRevision = 256 * 1024;

LaidOutIncrement layOutIncrement(BytesView original, const PdfObjectWriter& objects,
                                 const IncrementTrailer& trailer,
                                 const RecoveredBase* recovered = nullptr);
// The same increment appended to `file` itself (its bytes stay its first
// bytes): the offsets of the increment's objects. On failure the file is as
// it was.
std::map<int, std::size_t> appendIncrement(Bytes& file, const PdfObjectWriter& objects,
                                           const IncrementTrailer& trailer,
                                           const RecoveredBase* recovered = nullptr);

// Appends a cross-reference section for `entries` after `out`: a table, or,
// with `streamNumber`, a stream object of that number that lists itself. Then
// the trailer entries (/Size, /Root, /Prev, /Info, /ID, in that order),
// "startxref" and "%%EOF". Offsets above 4 GB widen the stream's offset field.
// `previousOffset` nullopt: a complete section (object 0 listed free, no /Prev).
// `headerOffset` is subtracted from every offset written.
void writeXrefSection(Bytes& out, std::map<int, XrefEntry> entries,
                      std::optional<std::size_t> previousOffset, int size,
                      const IncrementTrailer& trailer, std::optional<int> streamNumber,
                      std::size_t headerOffset = 0);

}  // namespace velmora::pdf
