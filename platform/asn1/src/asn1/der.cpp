/*
 * Reads and writes DER. All reading goes through readAt(), which checks one header and returns
 * views into the caller's buffer, so that buffer must outlive the elements; readElements() and
 * children() repeat it to walk a run. The decode functions take content bytes only and leave
 * checking the tag to the caller. Writing works from the inside out: content is encoded first,
 * then joined() puts tag and length in front of it. Bad DER raises MalformedEncoding, bad dotted
 * text std::invalid_argument.
 */
#include "asn1/der.hpp"

#include <charconv>
#include <limits>

namespace velmora::asn1 {
namespace {

[[noreturn]] void malformed(const std::string& what) { throw MalformedEncoding(what); }

// Reads a tag and a definite length at `offset`; returns the element.
DerElement readAt(BytesView input, std::size_t offset) {
  if (offset >= input.size()) malformed("truncated: no tag at offset " + std::to_string(offset));
  const std::uint8_t tagByte = input[offset];
  // Five set low bits say that the tag number continues in further bytes, so the next byte would
  // not be a length.
  if ((tagByte & 0x1F) == 0x1F) malformed("high-tag-number form is not supported");
  std::size_t pos = offset + 1;
  if (pos >= input.size()) malformed("truncated: no length after tag");
  const std::uint8_t first = input[pos++];
  std::size_t length = 0;
  if (first < 0x80) {
    length = first;
  } else if (first == 0x80) {
    malformed("indefinite length is not allowed in DER");
  } else if (first == 0xFF) {
    malformed("reserved length octet 0xFF");
  } else {
    const std::size_t count = first & 0x7F;
    // More octets than a size_t holds would shift the high bits out of `length` unnoticed.
    if (count > sizeof(std::size_t)) malformed("length of " + std::to_string(count) + " octets");
    // Must come before input[pos] is read. `pos` is at most the size here, so the subtraction
    // cannot wrap.
    if (input.size() - pos < count) malformed("truncated: length octets past the end");
    if (input[pos] == 0) malformed("non-minimal length: leading zero octet");
    // Big-endian: after 82, the octets 01 00 give 1, then 1 * 256 + 0 = 256.
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | input[pos + i];
    pos += count;
    if (length < 0x80) malformed("non-minimal length: long form for " + std::to_string(length));
  }
  // Compared with what is left, because pos + length could wrap for a huge length.
  if (length > input.size() - pos) {
    malformed("length " + std::to_string(length) + " runs past the end (" +
              std::to_string(input.size() - pos) + " bytes left)");
  }
  DerElement element;
  element.tag = tagByte;
  element.content = input.subspan(pos, length);
  // Runs from the tag to the end of the value: 04 02 01 02 at offset 0 has pos 2 and length 2, so
  // four bytes.
  element.encoded = input.subspan(offset, pos + length - offset);
  return element;
}

// Splits the value into 7-bit groups, lowest first, then writes them in reverse with the top bit
// set on each but the last: 113549 becomes 86 F7 0D. Ten groups are enough for 64 bits, and the do
// loop gives zero its one byte.
void appendBase128(Bytes& out, std::uint64_t value) {
  std::uint8_t groups[10];
  int n = 0;
  do {
    groups[n++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n > 1) out.push_back(static_cast<std::uint8_t>(groups[--n] | 0x80));
  out.push_back(groups[0]);
}

// `total` must equal the summed size of the parts that `forEachPart` adds: the length is written
// before them and not checked against them afterwards.
Bytes joined(std::uint8_t tag, std::size_t total, auto&& forEachPart) {
  Bytes out;
  const Bytes length = encodeLength(total);
  out.reserve(1 + length.size() + total);
  out.push_back(tag);
  out.insert(out.end(), length.begin(), length.end());
  forEachPart([&](BytesView part) { out.insert(out.end(), part.begin(), part.end()); });
  return out;
}

}  // namespace

std::vector<DerElement> DerElement::children() const { return readElements(content); }

DerElement readElement(BytesView input, std::size_t offset) { return readAt(input, offset); }

std::vector<DerElement> readElements(BytesView input) {
  std::vector<DerElement> out;
  std::size_t offset = 0;
  while (offset < input.size()) {
    out.push_back(readAt(input, offset));
    // An element takes at least two bytes, tag and length, so the loop moves on each time. Empty
    // input gives an empty list.
    offset += out.back().encoded.size();
  }
  return out;
}

std::string decodeOid(BytesView content) {
  if (content.empty()) malformed("empty OBJECT IDENTIFIER");
  // With the last top bit clear, the loop below is sure to end on a finished sub-identifier.
  if ((content.back() & 0x80) != 0) malformed("OBJECT IDENTIFIER ends inside a sub-identifier");
  std::string out;
  std::uint64_t value = 0;
  bool firstArc = true;
  bool atStart = true;
  for (std::uint8_t b : content) {
    // A leading 80 adds only zero bits, so it would give one identifier a second encoding.
    if (atStart && b == 0x80) malformed("non-minimal OBJECT IDENTIFIER sub-identifier");
    // Tested before the shift, which would otherwise push set bits off the top.
    if (value > (std::numeric_limits<std::uint64_t>::max() >> 7)) {
      malformed("OBJECT IDENTIFIER sub-identifier too large");
    }
    value = (value << 7) | (b & 0x7F);
    atStart = false;
    if ((b & 0x80) != 0) continue;
    if (firstArc) {
      // The first sub-identifier packs two arcs as top * 40 + second, and only top arc 2 allows a
      // second arc of 40 or more: 2A is 42, so 1.2, while 88 37 is 1079, so 2.999.
      const std::uint64_t top = value < 40 ? 0 : (value < 80 ? 1 : 2);
      out = std::to_string(top) + "." + std::to_string(value - top * 40);
      firstArc = false;
    } else {
      out += "." + std::to_string(value);
    }
    value = 0;
    atStart = true;
  }
  return out;
}

bool decodeBoolean(BytesView content) {
  if (content.size() != 1) malformed("BOOLEAN of " + std::to_string(content.size()) + " bytes");
  if (content[0] == 0x00) return false;
  if (content[0] == 0xFF) return true;
  malformed("BOOLEAN value other than 00 or FF");
}

std::int64_t decodeInt64(BytesView content) {
  if (content.empty()) malformed("empty INTEGER");
  if (content.size() > 8) malformed("INTEGER does not fit in 64 bits");
  // Starting from all ones extends the sign of a negative value: FF 7F reads as -129, not 65407.
  std::uint64_t raw = (content[0] & 0x80) != 0 ? ~std::uint64_t{0} : 0;
  for (std::uint8_t b : content) raw = (raw << 8) | b;
  return static_cast<std::int64_t>(raw);
}

Bytes decodeUnsignedInteger(BytesView content) {
  if (content.empty()) malformed("empty INTEGER");
  if ((content[0] & 0x80) != 0) malformed("negative INTEGER where a non-negative one is expected");
  // The scan stops before the last byte, so zero comes back as a single 00 and not as an empty
  // result.
  std::size_t start = 0;
  while (start + 1 < content.size() && content[start] == 0) ++start;
  return Bytes(content.begin() + static_cast<std::ptrdiff_t>(start), content.end());
}

// Lengths below 128 are their own octet; longer ones get a count octet in front, so 65536 becomes
// 83 01 00 00. The loop ends once `rest` is zero, so no leading zero octet is written.
Bytes encodeLength(std::size_t length) {
  if (length < 0x80) return {static_cast<std::uint8_t>(length)};
  Bytes digits;
  for (std::size_t rest = length; rest != 0; rest >>= 8) {
    digits.insert(digits.begin(), static_cast<std::uint8_t>(rest & 0xFF));
  }
  digits.insert(digits.begin(), static_cast<std::uint8_t>(0x80 | digits.size()));
  return digits;
}

Bytes encodeElement(std::uint8_t tag, BytesView content) {
  return joined(tag, content.size(), [&](auto&& add) { add(content); });
}

Bytes encodeConstructed(std::uint8_t tag, std::initializer_list<BytesView> parts) {
  std::size_t total = 0;
  for (BytesView part : parts) total += part.size();
  return joined(tag, total, [&](auto&& add) {
    for (BytesView part : parts) add(part);
  });
}

Bytes encodeConstructed(std::uint8_t tag, const std::vector<Bytes>& parts) {
  std::size_t total = 0;
  for (const Bytes& part : parts) total += part.size();
  return joined(tag, total, [&](auto&& add) {
    for (const Bytes& part : parts) add(part);
  });
}

Bytes encodeSequence(std::initializer_list<BytesView> parts) {
  return encodeConstructed(tag::kSequence, parts);
}

Bytes encodeSequence(const std::vector<Bytes>& parts) {
  return encodeConstructed(tag::kSequence, parts);
}

Bytes encodeOid(std::string_view dotted) {
  std::vector<std::uint64_t> arcs;
  std::size_t pos = 0;
  // `<=` lets a trailing dot or an empty text produce one last empty arc, which is then refused.
  while (pos <= dotted.size()) {
    const std::size_t dot = std::min(dotted.find('.', pos), dotted.size());
    const std::string_view arc = dotted.substr(pos, dot - pos);
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(arc.data(), arc.data() + arc.size(), value);
    // from_chars stops at the first non-digit without an error, so the end has to be compared as
    // well to refuse "1a".
    if (arc.empty() || ec != std::errc{} || end != arc.data() + arc.size()) {
      throw std::invalid_argument("not an object identifier: " + std::string(dotted));
    }
    arcs.push_back(value);
    pos = dot + 1;
  }
  // Under 0 and 1 the second arc must stay below 40, or it would decode under another top arc. The
  // last bound keeps 2 * 40 + arcs[1] from overflowing.
  if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40) ||
      arcs[1] > std::numeric_limits<std::uint64_t>::max() - 80) {
    throw std::invalid_argument("not an object identifier: " + std::string(dotted));
  }
  Bytes content;
  appendBase128(content, arcs[0] * 40 + arcs[1]);
  for (std::size_t i = 2; i < arcs.size(); ++i) appendBase128(content, arcs[i]);
  return encodeElement(tag::kOid, content);
}

Bytes encodeBoolean(bool value) {
  return {tag::kBoolean, 0x01, static_cast<std::uint8_t>(value ? 0xFF : 0x00)};
}

Bytes encodeNull() { return {tag::kNull, 0x00}; }

Bytes encodeInt64(std::int64_t value) {
  Bytes content;
  auto raw = static_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i) {
    content.insert(content.begin(), static_cast<std::uint8_t>(raw & 0xFF));
    raw >>= 8;
  }
  // Drop redundant sign bytes: DER integers are minimal two's complement.
  std::size_t start = 0;
  // A leading 00 or FF goes only if the next byte's top bit still shows the same sign: 128 keeps
  // one 00 (00 80), -1 shrinks to a single FF. The last byte always stays.
  while (start + 1 < content.size() &&
         ((content[start] == 0x00 && (content[start + 1] & 0x80) == 0) ||
          (content[start] == 0xFF && (content[start + 1] & 0x80) != 0))) {
    ++start;
  }
  return encodeElement(tag::kInteger, BytesView(content).subspan(start));
}

Bytes encodeUnsignedInteger(BytesView magnitude) {
  std::size_t start = 0;
  while (start < magnitude.size() && magnitude[start] == 0) ++start;
  BytesView digits = magnitude.subspan(start);
  // An empty or all-zero magnitude is written as zero, since an INTEGER needs at least one content
  // byte.
  if (digits.empty()) return {tag::kInteger, 0x01, 0x00};
  // A set top bit would read back as negative, so a 00 goes in front.
  if ((digits[0] & 0x80) != 0) {
    const std::uint8_t zero[1] = {0x00};
    return encodeConstructed(tag::kInteger, {BytesView(zero), digits});
  }
  return encodeElement(tag::kInteger, digits);
}

Bytes encodeOctetString(BytesView value) { return encodeElement(tag::kOctetString, value); }

Bytes encodeString(std::uint8_t stringTag, std::string_view value) {
  return encodeElement(
      stringTag, BytesView(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()));
}

}  // namespace velmora::asn1
