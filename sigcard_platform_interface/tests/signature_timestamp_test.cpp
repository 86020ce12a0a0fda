/*
 * Checks the timestamp helpers against small hand-built DER and PDF text instead of real
 * signatures. A cut-down CMS receives a token as an unsigned attribute, and the tests then read
 * back the signature value, the attribute and the TSA certificates. Others cover finding the CMS
 * hex in a /Contents entry and writing it into its fixed-width slot. A devlog::Capture has to
 * exist before the calls whose log lines are checked.
 */
#include "signing/signature_timestamp.hpp"

#include "der.hpp"
#include "dev_log.hpp"

#include <gtest/gtest.h>

namespace velmora::sigcard::signature_timestamp {
namespace {

Bytes hex(std::string_view text) { return fromHex(text).value(); }

// A minimal CMS: ContentInfo { OID, [0] { SignedData { version, [0] certs, SET { SignerInfo } } }
// }.
Bytes sampleCms(const Bytes& signatureValue, bool withUnsigned = false) {
  // SignerInfo is cut to version, an empty SEQUENCE and the signature OCTET STRING, so an added
  // attribute shows up as a fourth child.
  std::vector<Bytes> signerInfo = {asn1::encodeInt64(1), asn1::encodeSequence({}),
                                   asn1::encodeOctetString(signatureValue)};
  if (withUnsigned) signerInfo.push_back(asn1::encodeElement(0xA1, asn1::encodeNull()));
  // The SET stays the last child of SignedData, because the tests reach the SignerInfo through
  // back().
  const Bytes signedData = asn1::encodeSequence(
      {asn1::encodeInt64(1), asn1::encodeElement(0xA0, asn1::encodeSequence({})),
       asn1::encodeElement(asn1::tag::kSet, asn1::encodeSequence(signerInfo))});
  return asn1::encodeSequence(
      {asn1::encodeOid("1.2.840.113549.1.7.2"), asn1::encodeElement(0xA0, signedData)});
}

TEST(SignatureTimestamp, AttributeForA5000ByteTokenHasTheExpectedPrefix) {
  // The token is filler, so the expected prefix depends only on its length.
  const Bytes token(5000, 0x30);
  const Bytes attribute = buildTimestampAttrDer(token);
  // The 25 extra bytes are three 4-byte headers and a 13-byte OID. From the inside out, the
  // lengths are 5000 (0x1388) for the SET, 13 + 4 + 5000 = 5017 (0x1399) for the SEQUENCE and 5021
  // (0x139D) for [1].
  EXPECT_EQ(attribute.size(), 5025u);
  EXPECT_EQ(toHexUpper(BytesView(attribute).first(25)),
            "A182139D3082139906"
            "0B2A864886F70D010910020E31821388");
}

TEST(SignatureTimestamp, RebuiltCmsGrowsByTheAttributeAndKeepsEverythingElse) {
  const Bytes cms = sampleCms(Bytes(256, 0x11));
  const Bytes token = asn1::encodeSequence({asn1::encodeOid("1.2.840.113549.1.7.2")});
  const auto rebuilt = addTimestampUnsignedAttr(cms, token);
  ASSERT_TRUE(rebuilt);
  // Walks ContentInfo, [0], SignedData, its last child (the SET) and the first SignerInfo in it.
  const auto signerInfo = asn1::readElement(asn1::readElement(*rebuilt).children()[1].content)
                              .children()
                              .back()
                              .children()[0]
                              .children();
  ASSERT_EQ(signerInfo.size(), 4u);
  EXPECT_EQ(signerInfo.back().tag, 0xA1);
  // The [1] tag replaces the SET tag of the attributes, so its content is read directly as a list
  // of attributes.
  const auto attributes = asn1::readElements(signerInfo.back().content);
  ASSERT_EQ(attributes.size(), 1u);
  EXPECT_EQ(asn1::decodeOid(attributes[0].children()[0].content), kOidTimeStampToken);
  EXPECT_EQ(extractCmsSignatureValue(*rebuilt), Bytes(256, 0x11));
  // A SignerInfo that already ends in [1] is left as it is.
  const Bytes stamped = sampleCms(Bytes(8, 1), true);
  EXPECT_EQ(addTimestampUnsignedAttr(stamped, token), stamped);
  // Garbage is refused with the log line.
  devlog::Capture log;
  EXPECT_EQ(addTimestampUnsignedAttr(hex("3003020101"), token), std::nullopt);
  EXPECT_EQ(extractCmsSignatureValue(hex("0500")), std::nullopt);
  EXPECT_TRUE(log.contains("Timestamp [extractSignatureValue] error: "));
}

TEST(SignatureTimestamp, HexReadingAndTheSignatureCmsOfAFile) {
  EXPECT_EQ(hexToBytesTrimmed("00 30\n00"), hex("0030"));
  EXPECT_EQ(hexToBytesTrimmed("3003020101000"), hex("3003020101"));  // odd digit ignored
  EXPECT_THROW(hexToBytesTrimmed("zz"), std::invalid_argument);

  // The first /Contents value, aa, is a decoy that must not be returned in place of the second.
  auto fileWith = [](std::string_view contents) {
    return bytesOf("1 0 obj << /Contents <aa> >>\n2 0 obj << /Contents <" + std::string(contents) +
                   "> >>\n");
  };
  // The outer element ends after 3000, yet the 05 behind it is kept; only the zero byte at the end
  // goes.
  EXPECT_EQ(extractSignatureBytes(fileWith("3000 0500")), hex("300005"));
  // A placeholder still full of zeros counts as no signature.
  EXPECT_EQ(extractSignatureBytes(fileWith("000000")), std::nullopt);
  // Zero padding is dropped, but not the CMS's own final zero byte: the DER
  // length says the element is 5 bytes long.
  EXPECT_EQ(extractSignatureBytes(fileWith("000030030201000000")), hex("3003020100"));
  EXPECT_EQ(extractSignatureBytes(bytesOf("no contents here")), std::nullopt);
}

TEST(SignatureTimestamp, WritingBackKeepsTheLengthAndTouchesOnlyThePlaceholder) {
  const Bytes file = bytesOf("head /Contents <" + std::string(16, '0') + "> tail");
  // Offset 16 is the first digit after "<" and 32 is the ">" itself, so the end is exclusive. ABCD
  // fills 4 of the 16 digits, in lower case, and 12 zeros remain.
  const Bytes out = replaceCmsHex(file, 16, 32, hex("ABCD"));
  EXPECT_EQ(out.size(), file.size());
  EXPECT_EQ(std::string(textOf(out)), "head /Contents <abcd000000000000> tail");
}

TEST(SignatureTimestamp, TsaCertificatesComeFromTheTokensSignedData) {
  const Bytes certificate = asn1::encodeSequence({asn1::encodeInt64(42)});
  // The NULL beside the certificate must be left out of the result.
  const Bytes tokenSignedData = asn1::encodeSequence(
      {asn1::encodeInt64(3), asn1::encodeElement(0xA0, concat({certificate, asn1::encodeNull()}))});
  const Bytes token = asn1::encodeSequence(
      {asn1::encodeOid("1.2.840.113549.1.7.2"), asn1::encodeElement(0xA0, tokenSignedData)});
  const auto stamped = addTimestampUnsignedAttr(sampleCms(Bytes(4, 2)), token);
  ASSERT_TRUE(stamped);
  EXPECT_EQ(extractTsaCertificatesFromCms(*stamped), std::vector<Bytes>{certificate});
  // A token without certificates gives none, and says nothing.
  const Bytes bare = asn1::encodeSequence(
      {asn1::encodeOid("1.2.840.113549.1.7.2"),
       asn1::encodeElement(0xA0, asn1::encodeSequence({asn1::encodeInt64(3)}))});
  devlog::Capture log;
  EXPECT_TRUE(extractTsaCertificatesFromCms(*addTimestampUnsignedAttr(sampleCms(Bytes(4, 2)), bare))
                  .empty());
  // This CMS has a certificates field of its own but no timestamp, so nothing may be returned from
  // it.
  EXPECT_TRUE(extractTsaCertificatesFromCms(sampleCms(Bytes(4, 2))).empty());
  EXPECT_TRUE(log.entries().empty());
}

}  // namespace
}  // namespace velmora::sigcard::signature_timestamp
