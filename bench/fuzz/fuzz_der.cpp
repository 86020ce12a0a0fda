// The DER reader on arbitrary bytes: every element, nested to any depth the
// input has, with every primitive decoder tried on every content.

#include "asn1/der.hpp"

#include <cstddef>
#include <cstdint>

namespace {

void walk(const velmora::asn1::DerElement& element, int depth) {
  using namespace velmora::asn1;
  try {
    (void)decodeOid(element.content);
  } catch (const MalformedEncoding&) {
  }
  try {
    (void)decodeInt64(element.content);
  } catch (const MalformedEncoding&) {
  }
  try {
    (void)decodeUnsignedInteger(element.content);
  } catch (const MalformedEncoding&) {
  }
  try {
    (void)decodeBoolean(element.content);
  } catch (const MalformedEncoding&) {
  }
  if (!element.isConstructed() || depth > 64) return;
  for (const DerElement& child : element.children()) walk(child, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const velmora::BytesView input(data, size);
  try {
    for (const auto& element : velmora::asn1::readElements(input)) walk(element, 0);
  } catch (const velmora::asn1::MalformedEncoding&) {
  }
  try {
    walk(velmora::asn1::readElement(input), 0);
  } catch (const velmora::asn1::MalformedEncoding&) {
  }
  return 0;
}
