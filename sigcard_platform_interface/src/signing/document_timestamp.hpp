#pragma once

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
std::optional<Bytes> addDocumentTimestamp(Bytes& pdf,
                                          const TsaRetryTiming& timing = TsaRetryTiming::system(),
                                          std::unique_ptr<http::HttpClient> http = nullptr);

}  // namespace velmora::sigcard
