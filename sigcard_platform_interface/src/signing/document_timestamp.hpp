#pragma once

#include "validation/trust_anchors.hpp"

// The PAdES document timestamp: a further incremental update with a
// /DocTimeStamp signature (sub-filter ETSI.RFC3161) in an invisible field,
// whose /Contents receives an RFC 3161 token over the covered bytes.

#include "bytes.hpp"
#include "signing/tsa_client.hpp"

#include <memory>
#include <optional>

namespace velmora::sigcard {

inline constexpr std::size_t kDocTimestampHexDigits = 20480;  // 10240 bytes of token

// Appends the document timestamp's revision to `pdf` itself and gives the
// token written into it; nullopt (and `pdf` as it was) when none could be
// had. Never throws.
// A token whose authority does not reach one of `anchors` is not used
// (`problem` then says why).
std::optional<Bytes> addDocumentTimestamp(Bytes& pdf, const TsaRetryTiming& timing,
                                          std::unique_ptr<http::HttpClient> http,
                                          const validation::TrustAnchorSource* anchors,
                                          std::string* problem = nullptr);

}  // namespace velmora::sigcard
