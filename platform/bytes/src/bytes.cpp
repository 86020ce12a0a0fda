/*
 * Turns bytes into hex text and back, joins byte runs, and moves between text and bytes without
 * changing any. Both hex writers share toHex() and differ only in the digit table, while fromHex()
 * takes either case. textOf() returns a view, so the bytes must outlive it.
 */
#include "bytes.hpp"

namespace velmora {
namespace {

std::string toHex(BytesView bytes, const char* digits) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string toHexUpper(BytesView bytes) { return toHex(bytes, "0123456789ABCDEF"); }
std::string toHexLower(BytesView bytes) { return toHex(bytes, "0123456789abcdef"); }

std::optional<Bytes> fromHex(std::string_view hex) {
  // Each byte needs two digits. Empty text passes and gives empty bytes, not nullopt.
  if (hex.size() % 2 != 0) return std::nullopt;
  Bytes out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = hexValue(hex[i]);
    const int lo = hexValue(hex[i + 1]);
    // One bad character refuses the whole text; no partial result is returned.
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>((hi << 4) | lo));
  }
  return out;
}

Bytes concat(std::initializer_list<BytesView> parts) {
  std::size_t total = 0;
  for (BytesView part : parts) total += part.size();
  Bytes out;
  out.reserve(total);
  for (BytesView part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string_view textOf(BytesView bytes) {
  // Document text is handled one byte per character, so this view is exact.
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace velmora
