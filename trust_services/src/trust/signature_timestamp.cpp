/*
 * Fetches a timestamp token for a signature, wraps it as a CMS attribute, and reads such a token
 * back out. On the way in, the signature value is hashed with SHA-256, a TSA client gets a token
 * over that hash, the token's authority is held against the trust anchors, and the token becomes
 * an unsigned attribute. On the way out, OpenSSL's CMS reader goes first, and a walk by hand over
 * the DER is the fallback for bytes it refuses.
 */
#include "trust/signature_timestamp.hpp"
#include "trust/timestamp_token_check.hpp"

#include "exceptions/sig_card_exception.hpp"
#include "handles/openssl_handles.hpp"
#include "trust/engine_log.hpp"
#include "trust/external_signer.hpp"

#include <openssl/err.h>

#include <limits>
#include <stdexcept>

namespace velmora::sigcard::signature_timestamp {

using enginelog::info;
using enginelog::warn;
namespace {

// Throws on another tag; both callers catch that and report that nothing was found. `what` only
// names the part in the message.
asn1::DerElement expectSequence(BytesView bytes, const char* what) {
  const asn1::DerElement element = asn1::readElement(bytes);
  if (element.tag != asn1::tag::kSequence) {
    throw std::runtime_error(std::string(what) + " is not a SEQUENCE");
  }
  return element;
}

// d2i takes a long, so a larger size is refused before the cast could change it. Bytes after the
// structure are tolerated, since the cursor is not compared with the end. The error queue is
// cleared because a failed read is an expected outcome here, and a later OpenSSL call should not
// report it.
UniqueHandle<CMS_ContentInfo> readCms(BytesView der) {
  if (der.empty() || der.size() > static_cast<std::size_t>(std::numeric_limits<long>::max())) {
    return nullptr;
  }
  const unsigned char* cursor = der.data();
  UniqueHandle<CMS_ContentInfo> cms(
      d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(der.size())));
  ERR_clear_error();
  return cms;
}

// The token as the CMS reader finds it in the one SignerInfo's unsigned
// attributes. Other programs often write their signatures in BER (indefinite
// lengths), which the DER walk below cannot follow. Null when OpenSSL cannot
// read the CMS at all; an empty token when it holds none.
std::optional<std::optional<Bytes>> tokenThroughCms(BytesView der) {
  const auto cms = readCms(der);
  if (!cms) return std::nullopt;
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
  // Only the inner optional is empty here: the CMS was readable and has no token, so the caller
  // stops instead of trying the DER walk.
  if (signers == nullptr || sk_CMS_SignerInfo_num(signers) < 1) return std::optional<Bytes>();
  CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, 0);
  const int index = CMS_unsigned_get_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, -1);
  if (index < 0) return std::optional<Bytes>();
  // The value is the token's whole encoding, as the file holds it.
  const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(CMS_unsigned_get_attr(signer, index), 0);
  if (value == nullptr || value->type != V_ASN1_SEQUENCE) return std::optional<Bytes>();
  const unsigned char* data = ASN1_STRING_get0_data(value->value.sequence);
  return std::optional<Bytes>(Bytes(data, data + ASN1_STRING_length(value->value.sequence)));
}

}  // namespace

// The token goes in as the SET's only value, so it must be one complete encoding. A 200-byte token
// makes a SET of 203 bytes; with the 13 bytes of the OID that is 216, and the outer header of 3
// brings the attribute to 219.
Bytes buildTimestampAttribute(BytesView token) {
  return asn1::encodeSequence(
      {asn1::encodeOid(kOidTimeStampToken), asn1::encodeElement(asn1::tag::kSet, token)});
}

std::vector<Bytes> extractCertificatesFromSignedData(const asn1::DerElement& signedData) {
  std::vector<Bytes> certificates;
  for (const auto& element : signedData.children()) {
    // The certificates field of a SignedData is tagged [0] and occurs at most once, hence the
    // break after it.
    if (element.tag != asn1::tag::contextConstructed(0)) continue;
    for (const auto& item : asn1::readElements(element.content)) {
      // The field may also hold other certificate formats, which have context tags; only plain
      // X.509 certificates are SEQUENCEs.
      if (item.tag == asn1::tag::kSequence)
        certificates.emplace_back(item.encoded.begin(), item.encoded.end());
    }
    break;
  }
  return certificates;
}

std::optional<Bytes> extractTimestampTokenFromCms(BytesView cms) {
  // A readable CMS settles the answer, token or not. The walk below runs only when OpenSSL could
  // not parse the bytes.
  if (auto found = tokenThroughCms(cms)) return std::move(*found);
  try {
    const auto contentInfo = expectSequence(cms, "ContentInfo").children();
    if (contentInfo.size() < 2) return std::nullopt;
    // The second field of a ContentInfo is an explicit [0] wrapper, so its content is the
    // SignedData's own encoding.
    const auto signedData = expectSequence(contentInfo[1].content, "SignedData").children();
    if (signedData.empty()) return std::nullopt;
    // signerInfos is the last field of a SignedData, whatever optional fields come before it. Its
    // content starts with the first SignerInfo, the only one read.
    const auto signerInfo = expectSequence(signedData.back().content, "SignerInfo").children();
    for (const auto& element : signerInfo) {
      // In a SignerInfo, [0] holds the signed attributes and [1] the unsigned ones, where a
      // timestamp belongs.
      if (element.tag != asn1::tag::contextConstructed(1)) continue;
      for (const auto& attribute : asn1::readElements(element.content)) {
        if (attribute.tag != asn1::tag::kSequence) continue;
        const auto parts = attribute.children();
        if (parts.size() < 2 || parts[0].tag != asn1::tag::kOid ||
            asn1::decodeOid(parts[0].content) != kOidTimeStampToken) {
          continue;
        }
        if (parts[1].content.empty()) continue;
        const auto token = asn1::readElement(parts[1].content);
        if (token.tag != asn1::tag::kSequence) continue;
        // A ContentInfo has a type and a content; extractTsaCertificatesFromCms indexes the
        // second.
        if (token.children().size() < 2) continue;
        return Bytes(token.encoded.begin(), token.encoded.end());
      }
      return std::nullopt;
    }
    return std::nullopt;
  } catch (const std::exception& error) {
    warn(std::string("TSA cert extraction error: ") + error.what());
    return std::nullopt;
  }
}

std::vector<Bytes> extractTsaCertificatesFromCms(BytesView cms) {
  const auto token = extractTimestampTokenFromCms(cms);
  if (!token) return {};
  // Tokens may be BER too, so OpenSSL is preferred here as well; the DER walk serves tokens it
  // cannot read.
  if (readCms(*token)) return timeStampTokenCertificates(*token);
  try {
    const auto tokenParts = asn1::readElement(*token).children();
    return extractCertificatesFromSignedData(
        expectSequence(tokenParts[1].content, "token SignedData"));
  } catch (const std::exception& error) {
    warn(std::string("TSA cert extraction error: ") + error.what());
    return {};
  }
}

// `problem` is written only when the authority is refused, so the caller should pass it in empty.
// With null `anchors` no authority can be anchored and every token is refused. Only
// TsaUnavailableException is caught; other exceptions reach the caller.
std::optional<Bytes> fetchTimestampAttribute(BytesView signatureValue, const SigningConfig& config,
                                             const TsaRetryTiming& timing,
                                             std::unique_ptr<http::HttpClient> http,
                                             const validation::TrustAnchorSource* anchors,
                                             std::string* problem) {
  const Bytes digest = calculateSha256(signatureValue);
  TsaClient client(config.tsaUrl(), std::move(http),
                   timing);  // disposed by its destructor on every path
  try {
    const TimeStampResponse response = client.getTimestamp(digest);
    if (!response.isSuccess() || !response.timeStampToken()) {
      warn("Timestamp: TSA returned unsuccessful response");
      return std::nullopt;
    }
    // Checked before the attribute is built, so that a token without an anchored authority never
    // gets into the signature.
    if (auto untrusted = timeStampAuthorityProblem(*response.timeStampToken(), anchors)) {
      warn("Timestamp: TSA not usable: " + *untrusted);
      if (problem) *problem = *untrusted;
      return std::nullopt;
    }
    return buildTimestampAttribute(*response.timeStampToken());
  } catch (const TsaUnavailableException& error) {
    warn(std::string("Timestamp: TSA unavailable: ") + error.what());
    return std::nullopt;
  }
}

}  // namespace velmora::sigcard::signature_timestamp
