#pragma once

// The chain of cross-reference sections that readers follow from a file's
// last "startxref", and a complete section for a chain that ends before the
// file does. A /Prev of 0 or a /Prev that skips a section is no damage to
// QPDF: it takes the chain as it is and never sees the objects that only the
// sections left out define, an earlier signer's field among them.

#include "bytes/bytes.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QPDF;

namespace velmora::pdf {

// Where "%PDF-" starts within the first 1024 bytes (readers count every
// offset from there), or 0.
std::size_t headerOffsetOf(BytesView pdf);

// True when "N G obj" (any white space, leading zeros allowed) starts at
// `offset` after optional white space.
bool objectHeaderAt(std::string_view text, std::size_t offset, int number, int generation);

// Where "startxref" and "trailer" stand in a file: the one pass over all of
// its bytes that opening it takes (a chain walk starts from every
// "startxref"). Kept by a caller that opens the same buffer again, so that
// the next opening reads only what lies past what was read before: the
// validator's signed revisions are prefixes of its file, and the engine
// appends its revisions to the buffer it opened. Hand it only the buffer it
// read, grown by appending or cut to a prefix, never rewritten within what
// it read: it then answers what a fresh pass would. For another buffer (or
// one where a word it found no longer stands) it reads the bytes afresh.
class CrossReferenceScan {
 public:
  struct Words {
    std::vector<std::size_t> startxrefs;  // where each "startxref" starts
    std::vector<std::size_t> trailers;    // where each "trailer" starts
  };
  // The words of `pdf`: from what was read before when `pdf` is the same
  // buffer (longer or shorter), otherwise from a pass over it.
  Words wordsOf(BytesView pdf);
  // A scan that knows only the first `length` bytes of what this one read.
  CrossReferenceScan firstBytes(std::size_t length) const;
  // How many bytes of which buffer were read (0 before any).
  std::size_t length() const { return length_; }

 private:
  void readFrom(std::string_view text, std::size_t from);
  const std::uint8_t* data_ = nullptr;
  std::size_t length_ = 0;
  Words words_;
};

// When the chain from the last "startxref" leaves out cross-reference
// sections that the file holds, and they define objects the chain does not
// list where they are: the file followed by one complete section (no /Prev)
// that lists every object at its newest definition, with the newest trailer's
// /Root, /Info, /ID and /Encrypt. When the last "startxref" misses its section
// by a few bytes and the chain from that section reaches every other: the
// file followed by a "startxref" that names it. The file's bytes are the
// first bytes of either, so every offset in them stays true. nullopt when the
// chain reaches everything the file defines (the usual case, found without
// reading any object), and when nothing better than QPDF's own reading of
// the file can be made.
// `headerOffset`: where "%PDF-" starts (offsets count from there).
// `scan`: what was read of the same buffer before (optional; updated).
std::optional<Bytes> withCompleteCrossReference(BytesView pdf, std::size_t headerOffset,
                                                const std::string& password,
                                                CrossReferenceScan* scan = nullptr);

// QPDF's processing of `pdf` as every reader of ours reads it: completed
// (withCompleteCrossReference) when its chain leaves sections out, then from
// a copy QPDF owns. True when it was read so; QPDF's exceptions pass.
bool processWithEverySection(QPDF& qpdf, BytesView pdf, const char* description,
                             const std::string& password, CrossReferenceScan* scan = nullptr);

}  // namespace velmora::pdf
