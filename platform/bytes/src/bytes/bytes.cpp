/*
 * Converts bytes to and from hex, Base64 and plain text, joins byte runs, and reserves large
 * buffers with a hint for huge pages on Linux. The decoders return nullopt for the whole text on
 * any bad input, never a partial result. textOf() only views the bytes it is given, which must
 * outlive it.
 */
#include "bytes/bytes.hpp"

#ifdef __linux__
#include <sys/mman.h>
#endif

#include <algorithm>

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
  if (hex.size() % 2 != 0) return std::nullopt;
  Bytes out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = hexValue(hex[i]);
    const int lo = hexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>((hi << 4) | lo));
  }
  return out;
}

std::string toBase64(BytesView bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each started group of three gives four characters: 4 bytes need (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The last group may hold one or two bytes; the missing ones stay zero bits and show as '='. A
    // lone 4D gives "TQ==".
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16;
    if (n > 1) group |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
    if (n > 2) group |= bytes[i + 2];
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(n > 1 ? kAlphabet[(group >> 6) & 63] : '=');
    out.push_back(n > 2 ? kAlphabet[group & 63] : '=');
  }
  return out;
}

std::optional<Bytes> fromBase64(std::string_view text) {
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t group = 0;
  int count = 0;
  int padding = 0;
  for (char c : text) {
    // -1 stands for a character outside the alphabet and -2 for '='. Whitespace is skipped before
    // it can count towards a group.
    int value = -1;
    if (c >= 'A' && c <= 'Z')
      value = c - 'A';
    else if (c >= 'a' && c <= 'z')
      value = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      value = c - '0' + 52;
    else if (c == '+')
      value = 62;
    else if (c == '/')
      value = 63;
    else if (c == '=')
      value = -2;
    else if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
      continue;
    if (value == -1) return std::nullopt;
    if (value == -2) {
      ++padding;
      // '=' fills its six bits with zeros, so a padded group still completes at four characters.
      value = 0;
    } else if (padding > 0) {
      return std::nullopt;  // data after padding
    }
    group = (group << 6) | static_cast<std::uint32_t>(value);
    if (++count == 4) {
      out.push_back(static_cast<std::uint8_t>(group >> 16));
      // One '=' leaves two bytes of the group, two leave one.
      if (padding < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
      if (padding < 1) out.push_back(static_cast<std::uint8_t>(group));
      group = 0;
      count = 0;
    }
  }
  // An unfinished group is refused, so text without its padding fails; so does "A===", with three
  // padding characters.
  if (count != 0 || padding > 2) return std::nullopt;
  return out;
}

void reserveLarge(Bytes& buffer, std::size_t capacity) {
  buffer.reserve(capacity);
#ifdef __linux__
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  // From twice the page size on, the buffer holds at least one whole aligned huge page wherever it
  // starts.
  if (buffer.capacity() < 2 * kHugePage) return;
  const auto start = reinterpret_cast<std::uintptr_t>(buffer.data());
  // The start is rounded up and the end down, so the advice covers only whole pages inside the
  // buffer: a 4 MiB buffer at 3 MiB gives the range from 4 to 6 MiB.
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (start + buffer.capacity()) & ~(kHugePage - 1);
  // The result is ignored because this is only a hint; the buffer works the same without it.
  // Growing past the reserved capacity moves the data to a block without the hint.
  if (end > aligned) madvise(reinterpret_cast<void*>(aligned), end - aligned, MADV_HUGEPAGE);
#endif
}

Bytes concat(std::initializer_list<BytesView> parts) {
  // Summed first so that the output is allocated once.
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
