#pragma once

// The engine's last look at its own output before it reports success: the
// input is the output's first bytes, QPDF opens the output without having to
// recover it, every signature that verified in the input still verifies, and
// the new signatures (reachable from /Root /AcroForm /Fields) verify over
// their byte ranges. Anything else is a failed signing, never a saved file.

#include "bytes.hpp"
#include "pdf_document.hpp"

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velmora::sigcard {

// A signature that verifies: its field name and byte range.
using VerifiedSignature = std::pair<std::string, std::vector<long long>>;

// The signatures of `document` (opened on `bytes`) that verify over their byte
// ranges: CMS signatures against their signer certificate, document
// timestamps against the bytes they stamp. No trust decision is made.
std::set<VerifiedSignature> verifiedSignatures(BytesView bytes, const pdf::PdfDocument& document);

// nullopt when the output holds; otherwise why not. `added` is the number of
// signatures (and document timestamps) the engine wrote.
std::optional<std::string> selfCheckOutput(BytesView input, BytesView output,
                                           const std::set<VerifiedSignature>& verifiedBefore,
                                           std::size_t added);

}  // namespace velmora::sigcard
