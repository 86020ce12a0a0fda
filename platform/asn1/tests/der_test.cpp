/*
 * Checks the DER reader and writer against octets written out by hand and, for object identifiers,
 * against OpenSSL's encoder, so an error made the same way in both directions cannot pass as a
 * round trip. The cases sit at the edges where an encoding changes its form, and malformed input
 * must raise the one type callers catch.
 */
#include "asn1/der.hpp"

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <memory>

namespace velmora::asn1 {
namespace {

// value() throws on bad hex, so a typo in a test fails there instead of passing as other input.
Bytes hex(std::string_view text) { return fromHex(text).value(); }

TEST(DerLength, ShortAndLongFormsAtTheirBoundaries) {
  struct Case {
    std::size_t length;
    const char* header;
  };
  // Expected octets follow X.690 8.1.3: short form up to 127, then 0x80|count.
  const Case cases[] = {{0, "00"},       {127, "7F"},       {128, "8180"},      {255, "81FF"},
                        {256, "820100"}, {65535, "82FFFF"}, {65536, "83010000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(toHexUpper(encodeLength(c.length)), c.header);
    const Bytes content(c.length, 0xAB);
    const Bytes encoded = encodeOctetString(content);
    const DerElement element = readElement(encoded);
    EXPECT_EQ(element.tag, tag::kOctetString);
    EXPECT_EQ(element.content.size(), c.length);
    EXPECT_EQ(element.encoded.size(), encoded.size());
    // One tag byte, the length octets and the content: for 128 that is 1 + 2 + 128 = 131.
    EXPECT_EQ(encoded.size(), 1 + fromHex(c.header)->size() + c.length);
  }
}

TEST(DerReader, NestedStructureRoundTripsAndKeepsCompleteEncodings) {
  const Bytes inner = encodeSequence({encodeOid("1.2.840.113549.1.1.11"), encodeNull()});
  const Bytes outer = encodeSequence({encodeInt64(1), inner, encodeBoolean(true),
                                      encodeString(tag::kUtf8String, "Petar Petrović"),
                                      encodeElement(tag::contextConstructed(0), encodeNull())});
  // The elements only view `outer`, which therefore has to stay alive to the end of the test.
  const DerElement top = readElement(outer);
  ASSERT_TRUE(top.isConstructed());
  const auto items = top.children();
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(decodeInt64(items[0].content), 1);
  // `encoded` must give back the inner SEQUENCE with its own header, byte for byte, not just its
  // content.
  EXPECT_EQ(Bytes(items[1].encoded.begin(), items[1].encoded.end()), inner);
  EXPECT_EQ(decodeOid(items[1].children()[0].content), "1.2.840.113549.1.1.11");
  EXPECT_TRUE(decodeBoolean(items[2].content));
  EXPECT_EQ(textOf(items[3].content), "Petar Petrović");
  // Context tag 0 with the constructed bit is A0 | 0; its content is again an element, here the
  // NULL.
  EXPECT_EQ(items[4].tag, 0xA0);
  EXPECT_EQ(items[4].children()[0].tag, tag::kNull);
}

TEST(DerReader, ReadsARunOfElementsAndLeavesTrailingBytesToTheCaller) {
  const Bytes run = concat({encodeNull(), encodeInt64(5), encodeOctetString(hex("0102"))});
  EXPECT_EQ(readElements(run).size(), 3u);
  // The NULL is 05 00, so the first element ends after two bytes and the INTEGER starts at offset
  // 2.
  EXPECT_EQ(readElement(run).encoded.size(), 2u);
  EXPECT_EQ(readElement(run, 2).tag, tag::kInteger);
}

TEST(DerReader, MalformedEncodingsRaiseTheOneMalformedType) {
  const char* cases[] = {
      "",                      // nothing at all
      "30",                    // tag without length
      "3005020101",            // length past the end
      "3080020101",            // indefinite length
      "048200",                // long form cut short
      "04810A",                // long form for a length below 128
      "0482000A",              // leading zero in the length octets
      "04FF",                  // reserved length octet
      "1F2200",                // high tag number form
      "89FFFFFFFFFFFFFFFFFF",  // nine length octets
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    const Bytes input = hex(text);
    // Only the exception type is checked; the message texts may change freely.
    EXPECT_THROW(readElement(input), MalformedEncoding);
  }
  // A run must end on an element boundary.
  EXPECT_THROW(readElements(hex("050030")), MalformedEncoding);
  EXPECT_THROW(decodeBoolean(hex("01")), MalformedEncoding);
  EXPECT_THROW(decodeInt64({}), MalformedEncoding);
  // Nine content bytes, one more than 64 bits can hold.
  EXPECT_THROW(decodeInt64(hex("010203040506070809")), MalformedEncoding);
  // 2A is a finished sub-identifier, but 86 has its continuation bit set and nothing follows.
  EXPECT_THROW(decodeOid(hex("2A86")), MalformedEncoding);
  // Refused for its set top bit in the last byte, before the loop looks at it.
  EXPECT_THROW(decodeOid(hex("80")), MalformedEncoding);
}

TEST(DerOid, MatchesOpenSslEncodingAndRoundTrips) {
  // 2.999.1 has a first sub-identifier of 2 * 40 + 999 = 1079, which takes two bytes; the one
  // starting with 0.9 covers top arc 0.
  const char* oids[] = {"2.16.840.1.101.3.4.2.1",     "1.2.840.113549.1.9.16.2.47",
                        "1.3.6.1.5.5.7.48.1",         "2.5.4.3",
                        "0.9.2342.19200300.100.1.25", "2.999.1"};
  for (const char* dotted : oids) {
    SCOPED_TRACE(dotted);
    // The 1 makes OpenSSL accept dotted numbers only, not object names.
    std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> obj(OBJ_txt2obj(dotted, 1),
                                                                  ASN1_OBJECT_free);
    ASSERT_NE(obj, nullptr);
    // A null pointer makes i2d_ASN1_OBJECT allocate the buffer, so it is copied and then released
    // with OPENSSL_free before any expectation runs.
    unsigned char* der = nullptr;
    const int length = i2d_ASN1_OBJECT(obj.get(), &der);
    ASSERT_GT(length, 0);
    const Bytes expected(der, der + length);
    OPENSSL_free(der);
    EXPECT_EQ(encodeOid(dotted), expected);
    EXPECT_EQ(decodeOid(readElement(expected).content), dotted);
  }
  // SHA-256 as RFC 5754 writes it.
  EXPECT_EQ(toHexUpper(encodeOid("2.16.840.1.101.3.4.2.1")), "0609608648016503040201");
  // Among them "3.1" has a top arc above 2, "1.40" a second arc too large for top arc 1, and
  // "1.2." an empty last arc.
  for (const char* bad : {"", "1", "1..2", "3.1", "1.40", "a.b", "1.2."}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(encodeOid(bad), std::invalid_argument);
  }
}

TEST(DerInteger, MinimalTwosComplementBothWays) {
  struct Case {
    std::int64_t value;
    const char* der;
  };
  // 127 to 128 and -128 to -129 are the steps where one content byte stops being enough; the last
  // value fills all eight bytes with nothing to strip.
  const Case cases[] = {
      {0, "020100"},     {1, "020101"},      {127, "02017F"},
      {128, "02020080"}, {256, "02020100"},  {-1, "0201FF"},
      {-128, "020180"},  {-129, "0202FF7F"}, {(std::int64_t{1} << 62) - 1, "02083FFFFFFFFFFFFFFF"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(toHexUpper(encodeInt64(c.value)), c.der);
    EXPECT_EQ(decodeInt64(readElement(hex(c.der)).content), c.value);
  }
  // Both leading zeros are dropped, then one 00 is put back because FF has its top bit set.
  EXPECT_EQ(toHexUpper(encodeUnsignedInteger(hex("0000FF01"))), "020300FF01");
  EXPECT_EQ(toHexUpper(encodeUnsignedInteger(hex("0000"))), "020100");
  EXPECT_EQ(decodeUnsignedInteger(hex("00FF01")), hex("FF01"));
  EXPECT_THROW(decodeUnsignedInteger(hex("80")), MalformedEncoding);
}

}  // namespace
}  // namespace velmora::asn1
