#pragma once

// The RFC 3161 signature timestamp, added after the PDF library's save by
// byte-level surgery on the new signature's /Contents: the CMS is decoded, the
// token over the SHA-256 of its signature value is added as the unsigned
// attribute id-aa-timeStampToken, and the new CMS is written back as hex into
// the same placeholder. The file keeps its length; only the last placeholder's
// digits change. Also: reading the signature CMS of a file and the TSA
// certificates inside its timestamp.

#include "bytes.hpp"
#include "der.hpp"
#include "models/signing_config.hpp"
#include "signing/tsa_client.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace velmora::sigcard::signature_timestamp {

inline constexpr std::string_view kOidTimeStampToken = "1.2.840.113549.1.9.16.2.14";

// Hex digits (white space skipped, a final single digit ignored) as bytes,
// trailing zero bytes removed. std::invalid_argument for a non-hex pair.
Bytes hexToBytesTrimmed(std::string_view hex);

std::optional<Bytes> extractCmsSignatureValue(BytesView cms);
// [1] { SEQUENCE { id-aa-timeStampToken, SET { token } } }, shortest lengths.
Bytes buildTimestampAttrDer(BytesView token);
// The CMS with the token as the first SignerInfo's unsigned attribute; the
// CMS unchanged when it already has unsigned attributes; nullopt on error.
std::optional<Bytes> addTimestampUnsignedAttr(BytesView cms, BytesView token);
// The file with the digits between `a` and `b` replaced by the CMS in lower-case
// hex, padded with "00" to the placeholder's length.
Bytes replaceCmsHex(BytesView file, std::size_t a, std::size_t b, BytesView cms);
// The CMS in the last "/Contents <hex>" of the file, without its zero padding.
std::optional<Bytes> extractSignatureBytes(BytesView file);
std::vector<Bytes> extractCertificatesFromSignedData(const asn1::DerElement& signedData);
// The token (a ContentInfo) of the CMS's timestamp attribute, or nullopt.
std::optional<Bytes> extractTimestampTokenFromCms(BytesView cms);
// The certificates carried by the token in the CMS's timestamp attribute.
std::vector<Bytes> extractTsaCertificatesFromCms(BytesView cms);

// The timestamped file, or nullopt when no timestamp could be embedded.
// Errors other than an unusable TSA (and format errors in the placeholder) escape.
std::optional<Bytes> embedTimestamp(BytesView file, const SigningConfig& config,
                                    const TsaRetryTiming& timing = TsaRetryTiming::system(),
                                    std::unique_ptr<http::HttpClient> http = nullptr);
// The same in the file itself (it keeps its length): true when embedded; the
// file is unchanged otherwise. Saves a whole-file copy.
bool embedTimestampInPlace(Bytes& file, const SigningConfig& config,
                           const TsaRetryTiming& timing = TsaRetryTiming::system(),
                           std::unique_ptr<http::HttpClient> http = nullptr);

}  // namespace velmora::sigcard::signature_timestamp
