#pragma once

// Byte arrays as the whole system passes them around, and their hexadecimal
// text form (certificate serials, VRI keys and /Contents placeholders all use it).

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

using Bytes = std::vector<std::uint8_t>;
using BytesView = std::span<const std::uint8_t>;

// Upper-case hexadecimal, two digits per byte.
std::string toHexUpper(BytesView bytes);
std::string toHexLower(BytesView bytes);

// Parses an even number of hexadecimal digits of either case. Anything else
// (odd length, a non-digit) gives nullopt.
std::optional<Bytes> fromHex(std::string_view hex);

// Standard base64 (RFC 4648, with padding). Whitespace is skipped when
// decoding; any other character outside the alphabet gives nullopt.
std::string toBase64(BytesView bytes);
std::optional<Bytes> fromBase64(std::string_view text);

// Reserves `capacity` bytes and, for large buffers on Linux, asks for
// transparent huge pages: a whole-file copy then costs far fewer page faults.
void reserveLarge(Bytes& buffer, std::size_t capacity);

// The parts one after another.
Bytes concat(std::initializer_list<BytesView> parts);

// The bytes of a text, one byte per char, and back.
Bytes bytesOf(std::string_view text);
std::string_view textOf(BytesView bytes);

}  // namespace velmora
