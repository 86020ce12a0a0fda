#pragma once

// A small DER reader and writer. The engine builds the structures it sends
// element by element and reads replies by position, so this is all it needs:
// tags, definite lengths, and the handful of primitive types PKI messages use.
// Only the low-tag-number form (one tag byte) is supported.

#include "bytes/bytes.hpp"

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::asn1 {

// The one error the reader raises for input that is not valid DER: truncated
// data, a length past the end, an indefinite or non-minimal length, a bad
// primitive value. Callers that must tell format errors from other errors
// catch exactly this type.
class MalformedEncoding : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace tag {
inline constexpr std::uint8_t kBoolean = 0x01;
inline constexpr std::uint8_t kInteger = 0x02;
inline constexpr std::uint8_t kBitString = 0x03;
inline constexpr std::uint8_t kOctetString = 0x04;
inline constexpr std::uint8_t kNull = 0x05;
inline constexpr std::uint8_t kOid = 0x06;
inline constexpr std::uint8_t kEnumerated = 0x0A;
inline constexpr std::uint8_t kUtf8String = 0x0C;
inline constexpr std::uint8_t kPrintableString = 0x13;
inline constexpr std::uint8_t kTeletexString = 0x14;
inline constexpr std::uint8_t kIa5String = 0x16;
inline constexpr std::uint8_t kUtcTime = 0x17;
inline constexpr std::uint8_t kGeneralizedTime = 0x18;
inline constexpr std::uint8_t kUniversalString = 0x1C;
inline constexpr std::uint8_t kBmpString = 0x1E;
inline constexpr std::uint8_t kSequence = 0x30;
inline constexpr std::uint8_t kSet = 0x31;

// [n] IMPLICIT primitive and [n] constructed (EXPLICIT or constructed IMPLICIT).
constexpr std::uint8_t contextPrimitive(unsigned n) { return static_cast<std::uint8_t>(0x80 | n); }
constexpr std::uint8_t contextConstructed(unsigned n) {
  return static_cast<std::uint8_t>(0xA0 | n);
}
}  // namespace tag

// One decoded element; its views point into the buffer it was read from.
struct DerElement {
  std::uint8_t tag = 0;
  BytesView content;  // the value bytes
  BytesView encoded;  // tag, length and value: the complete encoding

  bool isConstructed() const { return (tag & 0x20) != 0; }
  // The content read as a run of elements (for SEQUENCE, SET, explicit tags).
  std::vector<DerElement> children() const;
};

// Reads the element that starts at `offset`; bytes after it are left alone.
DerElement readElement(BytesView input, std::size_t offset = 0);
// Reads `input` as elements one after another; it must end on an element boundary.
std::vector<DerElement> readElements(BytesView input);

// Primitive values. Each checks the encoding and raises MalformedEncoding.
std::string decodeOid(BytesView content);
bool decodeBoolean(BytesView content);
// INTEGER content as a signed 64-bit value; MalformedEncoding when it does not fit.
std::int64_t decodeInt64(BytesView content);
// INTEGER content of a non-negative value without its sign byte (big-endian magnitude).
Bytes decodeUnsignedInteger(BytesView content);

// Writer.
Bytes encodeLength(std::size_t length);
Bytes encodeElement(std::uint8_t tag, BytesView content);
Bytes encodeConstructed(std::uint8_t tag, std::initializer_list<BytesView> parts);
Bytes encodeConstructed(std::uint8_t tag, const std::vector<Bytes>& parts);
Bytes encodeSequence(std::initializer_list<BytesView> parts);
Bytes encodeSequence(const std::vector<Bytes>& parts);
// Dotted text such as "2.16.840.1.101.3.4.2.1"; std::invalid_argument when it is not an OID.
Bytes encodeOid(std::string_view dotted);
Bytes encodeBoolean(bool value);
Bytes encodeNull();
Bytes encodeInt64(std::int64_t value);
// A non-negative INTEGER from its big-endian magnitude (leading zeros are dropped, a
// sign byte is added where the top bit is set).
Bytes encodeUnsignedInteger(BytesView magnitude);
Bytes encodeOctetString(BytesView value);
Bytes encodeString(std::uint8_t stringTag, std::string_view value);

}  // namespace velmora::asn1
