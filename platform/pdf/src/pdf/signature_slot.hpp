#pragma once

// The one signature slot of every signature this library writes (the
// signature revision and the document timestamp): a /ByteRange placeholder of
// 10-digit numbers and a /Contents hex-string placeholder in a signature
// dictionary that we wrote ourselves. Once the revision is laid out, the byte
// range is written, the covered bytes digested and the DER placed in the hex
// string; nothing outside the two placeholders changes.

#include "bytes/bytes.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace velmora::pdf {

inline constexpr std::string_view kByteRangePlaceholder = "[0 0000000000 0000000000 0000000000]";

// The text of the two entries as a signature dictionary carries them.
std::string slotEntries(std::size_t contentsHexDigits);

// The SHA-256 state after a file's first bytes: a later digest over a
// longer file with the same first bytes (the document timestamp over the
// signed file) hashes them only once. Copies share the state; it is never
// changed once made.
class PrefixDigest {
 public:
  PrefixDigest() = default;
  std::size_t length() const { return length_; }
  bool empty() const { return !state_; }

  // The state after all of `bytes`. PdfError when SHA-256 fails.
  static PrefixDigest of(BytesView bytes);
  // This state continued over `more`, the bytes that follow the first
  // length() (this one stays as it is).
  PrefixDigest extended(BytesView more) const;
  // The SHA-256 of the first length() bytes; empty for an empty state.
  Bytes value() const;

 private:
  friend struct SignatureSlot;
  std::shared_ptr<const void> state_;  // an EVP_MD_CTX
  std::size_t length_ = 0;
};

struct SignatureSlot {
  std::size_t byteRangeAt = 0;    // the "[" of the /ByteRange placeholder
  std::size_t contentsOpen = 0;   // the "<" of the /Contents string
  std::size_t contentsClose = 0;  // its ">"

  // Finds the placeholders of the dictionary written at `objectOffset`.
  // PdfError when they are not there.
  static SignatureSlot find(BytesView laid, std::size_t objectOffset);

  std::size_t capacity() const { return (contentsClose - contentsOpen - 1) / 2; }
  // Writes "[0 a b c]": everything but the hex string, "<" and ">" included.
  void writeByteRange(Bytes& laid) const;
  // SHA-256 of the covered bytes. With `from`, a state over the same first
  // bytes of `laid` (no longer than the first covered part), those are not
  // hashed again; `keep` gets the state after the whole first part.
  Bytes digest(BytesView laid, const PrefixDigest* from = nullptr,
               PrefixDigest* keep = nullptr) const;
  // The DER in lower-case hex, padded with "0"; PdfError when it does not fit.
  void fill(Bytes& laid, BytesView der) const;
};

}  // namespace velmora::pdf
