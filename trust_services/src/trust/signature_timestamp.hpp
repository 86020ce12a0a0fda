#pragma once

// The RFC 3161 signature timestamp: a token over the SHA-256 of the
// signature value, carried as the SignerInfo's unsigned attribute
// id-aa-timeStampToken. The CMS builder adds the attribute while the signature
// is written; nothing in the file is searched or patched afterwards. Also:
// reading the token and its TSA certificates back out of a CMS.

#include "asn1/der.hpp"
#include "bytes/bytes.hpp"
#include "models/signing_config.hpp"
#include "trust/trust_anchors.hpp"
#include "trust/tsa_client.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace velmora::sigcard::signature_timestamp {

inline constexpr std::string_view kOidTimeStampToken = "1.2.840.113549.1.9.16.2.14";

// SEQUENCE { id-aa-timeStampToken, SET { token } }, shortest lengths.
Bytes buildTimestampAttribute(BytesView token);
// The timestamp attribute for `signatureValue` from the configured TSA, or
// nullopt when no usable token could be had (the signature stays B-B): also
// when the authority does not reach one of `anchors` (then `problem` says so).
std::optional<Bytes> fetchTimestampAttribute(BytesView signatureValue, const SigningConfig& config,
                                             const TsaRetryTiming& timing,
                                             std::unique_ptr<http::HttpClient> http,
                                             const validation::TrustAnchorSource* anchors,
                                             std::string* problem = nullptr);
std::vector<Bytes> extractCertificatesFromSignedData(const asn1::DerElement& signedData);
// The token (a ContentInfo) of the CMS's timestamp attribute, or nullopt.
std::optional<Bytes> extractTimestampTokenFromCms(BytesView cms);
// The certificates carried by the token in the CMS's timestamp attribute.
std::vector<Bytes> extractTsaCertificatesFromCms(BytesView cms);

}  // namespace velmora::sigcard::signature_timestamp
