#pragma once

#include "pdf/signature_slot.hpp"
#include "pdf/xref_chain.hpp"
#include "trust/trust_anchors.hpp"

// The PAdES document timestamp: a further incremental update with a
// /DocTimeStamp signature (sub-filter ETSI.RFC3161) in an invisible field,
// whose /Contents receives an RFC 3161 token over the covered bytes.

#include "bytes/bytes.hpp"
#include "trust/certificate_chain_builder.hpp"
#include "trust/ltv_assembler.hpp"
#include "trust/tsa_client.hpp"

#include <memory>
#include <optional>

namespace velmora::sigcard {

inline constexpr std::size_t kDocTimestampHexDigits = 20480;  // 10240 bytes of token

// Appends the document timestamp's revision to `pdf` itself and gives the
// token written into it; nullopt (and `pdf` as it was) when none could be
// had. Never throws.
// A token whose authority does not reach one of `anchors` is not used
// (`problem` then says why).
// With `prefix`, the digest state over the file's first bytes (the signed
// revision's), those are not hashed again; `made` gets the byte range and
// SHA-256 the token stamps (for the self-check, which then need not hash).
std::optional<Bytes> addDocumentTimestamp(Bytes& pdf, const TsaRetryTiming& timing,
                                          std::unique_ptr<http::HttpClient> http,
                                          const validation::TrustAnchorSource* anchors,
                                          std::string* problem = nullptr,
                                          const pdf::PrefixDigest* prefix = nullptr,
                                          std::pair<std::vector<long long>, Bytes>* made = nullptr,
                                          const std::string& password = {},
                                          pdf::CrossReferenceScan* scan = nullptr);

// After a document timestamp from an authority whose certificate the store
// (`storedCertificates`) does not hold yet: that authority's chain and its
// verified revocation data in a further security-store revision. The file as
// given when there is nothing to add or it cannot be had.
Bytes coverTimestampAuthority(Bytes withTimestamp, const Bytes& token,
                              const std::vector<Bytes>& storedCertificates,
                              CertificateChainBuilder& chainBuilder, LtvAssembler& assembler,
                              const std::string& password, pdf::CrossReferenceScan* scan = nullptr);

}  // namespace velmora::sigcard
