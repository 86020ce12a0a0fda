#pragma once

// The engine's last look at its own output before it reports success: the
// input is the output's first bytes, QPDF opens the output without having to
// recover it, every earlier signature is still in the form over the same
// bytes, the new signatures (reachable from /Root /AcroForm /Fields) verify
// over their byte ranges, and the revision analysis of the output against the
// input finds nothing but what signatures add (their fields and widgets, the
// security store, document timestamps): earlier signatures keep their status.
// Anything else is a failed signing, never a saved file.
//
// The file is not hashed again where the engine holds a digest it computed
// itself over the same bytes, nor over an earlier signature's range, whose
// bytes the prefix check has just compared.

#include "bytes/bytes.hpp"
#include "pdf/pdf_document.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velmora::sigcard {

// The SHA-256 of each consecutive piece of some bytes, hashed on several
// cores at once: what the self-check holds an output's first bytes to when
// the input was appended to in its own buffer (a single SHA-256 over a large
// file takes one core as long as the rest of the check together).
class PieceDigests {
 public:
  PieceDigests() = default;
  // PdfError when SHA-256 fails.
  static PieceDigests of(BytesView bytes);
  std::size_t length() const { return length_; }
  bool empty() const { return digests_.empty(); }
  // Whether `bytes` are the bytes these digests were taken of.
  bool matches(BytesView bytes) const;

 private:
  std::size_t length_ = 0;
  std::vector<Bytes> digests_;
};

// A signature that verifies: its field name and byte range.
using VerifiedSignature = std::pair<std::string, std::vector<long long>>;

// The signatures of `document` (opened on `bytes`) that verify over their byte
// ranges: CMS signatures against their signer certificate, document
// timestamps against the bytes they stamp. No trust decision is made.
// `known`: SHA-256 digests of byte ranges computed by the caller over these
// very bytes (then not hashed again). `carried`: signatures that verified
// over the first `carriedPrefix` bytes, unchanged since (counted as they are).
using KnownDigests = std::map<std::vector<long long>, Bytes>;
std::set<VerifiedSignature> verifiedSignatures(BytesView bytes, const pdf::PdfDocument& document,
                                               const KnownDigests& known = {},
                                               const std::set<VerifiedSignature>& carried = {},
                                               std::size_t carriedPrefix = 0);

// The signature values of `document` by field name and byte range, without
// verifying them: what an update must keep.
std::set<VerifiedSignature> signaturesOf(const pdf::PdfDocument& document);

// nullopt when the output holds; otherwise why not. `addedExpected` is the
// number of signatures (and document timestamps) the engine wrote, each of
// which must verify; `before` the input's signatures (verified or merely
// listed), each of which must still be in the form. Only one that verified
// over the input must still verify: a signature that was already broken
// keeps its status, which the new revision did not cause.
std::optional<std::string> selfCheckOutput(BytesView input, BytesView output,
                                           const std::set<VerifiedSignature>& before,
                                           std::size_t addedExpected,
                                           const KnownDigests& known = {},
                                           const std::string& password = {});

// The same for an output laid out in the input's own buffer, where no
// separate copy of the input is left to compare with: `input` is the state
// over the input taken before anything was appended, and the output's first
// input.length() bytes must hash to the same. The new signatures' ranges are
// then hashed from that state over the output's own bytes (a few kilobytes
// beyond the input), so `known` is needed only for ranges that start later.
// `inputScan`: what an opening of this buffer read of it; only what it found
// within the input's bytes is used (those bytes are proven by their digest),
// and the revisions after them are read afresh.
std::optional<std::string> selfCheckOutput(const pdf::PrefixDigest& input, BytesView output,
                                           const std::set<VerifiedSignature>& before,
                                           std::size_t addedExpected,
                                           const KnownDigests& known = {},
                                           const std::string& password = {},
                                           const pdf::CrossReferenceScan* inputScan = nullptr);

// The same, with the input's bytes also held as `pieces` (taken of the same
// bytes as `input`): the output's first bytes are compared with them on
// several cores, and the new ranges are hashed on from `input` itself.
std::optional<std::string> selfCheckOutput(const pdf::PrefixDigest& input,
                                           const PieceDigests& pieces, BytesView output,
                                           const std::set<VerifiedSignature>& before,
                                           std::size_t addedExpected,
                                           const KnownDigests& known = {},
                                           const std::string& password = {},
                                           const pdf::CrossReferenceScan* inputScan = nullptr);

}  // namespace velmora::sigcard
