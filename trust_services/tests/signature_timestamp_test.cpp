/*
 * Checks how a timestamp token is wrapped into a CMS unsigned attribute and read back out. The
 * first test pins the attribute's DER bytes. The second plants attributes in a skeleton CMS from
 * sampleCms, then extracts the token and the certificates inside it, telling a quiet absence from
 * a logged parse failure.
 */
#include "trust/signature_timestamp.hpp"

#include "asn1/der.hpp"
#include "devlog/dev_log.hpp"

#include <gtest/gtest.h>

namespace velmora::sigcard::signature_timestamp {
namespace {

Bytes hex(std::string_view text) { return fromHex(text).value(); }

// A minimal CMS: ContentInfo { OID, [0] { SignedData { version, [0] certs,
// SET { SignerInfo } } } }, with the unsigned attributes given.
Bytes sampleCms(const std::vector<Bytes>& unsignedAttributes = {}) {
  std::vector<Bytes> signerInfo = {asn1::encodeInt64(1), asn1::encodeSequence({}),
                                   asn1::encodeOctetString(Bytes(4, 2))};
  // With no attributes the [1] element is left out altogether, not encoded empty, so sampleCms()
  // stands for a signature that was never timestamped.
  if (!unsignedAttributes.empty())
    signerInfo.push_back(asn1::encodeConstructed(0xA1, unsignedAttributes));
  const Bytes signedData = asn1::encodeSequence(
      {asn1::encodeInt64(1), asn1::encodeElement(0xA0, asn1::encodeSequence({})),
       asn1::encodeElement(asn1::tag::kSet, asn1::encodeSequence(signerInfo))});
  return asn1::encodeSequence(
      {asn1::encodeOid("1.2.840.113549.1.7.2"), asn1::encodeElement(0xA0, signedData)});
}

TEST(SignatureTimestamp, AttributeForA5000ByteTokenHasTheExpectedPrefix) {
  const Bytes token(5000, 0x30);
  const Bytes attribute = buildTimestampAttribute(token);
  // The token's SET takes 4 + 5000 bytes and the OID 2 + 11, so the content is 5017 (0x1399); the
  // outer 4-byte header makes 5021.
  EXPECT_EQ(attribute.size(), 5021u);
  EXPECT_EQ(toHexUpper(BytesView(attribute).first(21)),
            "3082139906"
            "0B2A864886F70D010910020E31821388");
}

TEST(SignatureTimestamp, TheTokenAndItsCertificatesComeFromTheTimestampAttribute) {
  const Bytes certificate = asn1::encodeSequence({asn1::encodeInt64(42)});
  // The NULL beside the certificate is not a SEQUENCE, and the expected list below leaves it out.
  const Bytes tokenSignedData = asn1::encodeSequence(
      {asn1::encodeInt64(3), asn1::encodeElement(0xA0, concat({certificate, asn1::encodeNull()}))});
  const Bytes token = asn1::encodeSequence(
      {asn1::encodeOid("1.2.840.113549.1.7.2"), asn1::encodeElement(0xA0, tokenSignedData)});
  // Another unsigned attribute before it is skipped.
  const Bytes other =
      asn1::encodeSequence({asn1::encodeOid("1.2.840.113549.1.9.16.2.1"),
                            asn1::encodeElement(asn1::tag::kSet, asn1::encodeNull())});
  const Bytes stamped = sampleCms({other, buildTimestampAttribute(token)});
  EXPECT_EQ(extractTimestampTokenFromCms(stamped), token);
  EXPECT_EQ(extractTsaCertificatesFromCms(stamped), std::vector<Bytes>{certificate});
  // A token without certificates gives none, and says nothing.
  const Bytes bare = asn1::encodeSequence(
      {asn1::encodeOid("1.2.840.113549.1.7.2"),
       asn1::encodeElement(0xA0, asn1::encodeSequence({asn1::encodeInt64(3)}))});
  devlog::Capture log;
  EXPECT_TRUE(extractTsaCertificatesFromCms(sampleCms({buildTimestampAttribute(bare)})).empty());
  EXPECT_TRUE(extractTsaCertificatesFromCms(sampleCms()).empty());
  EXPECT_EQ(extractTimestampTokenFromCms(sampleCms()), std::nullopt);
  // This must come before the garbage input, whose log line would land in the same capture.
  EXPECT_TRUE(log.entries().empty());
  // Garbage is no token, with the log line.
  EXPECT_EQ(extractTimestampTokenFromCms(hex("0500")), std::nullopt);
  EXPECT_TRUE(log.contains("TSA cert extraction error: "));
}

}  // namespace
}  // namespace velmora::sigcard::signature_timestamp
