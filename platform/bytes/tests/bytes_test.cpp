/*
 * Checks the hexadecimal and base64 conversions with round trips, fixed answers and malformed
 * input. Refused input is an empty optional, which is distinct from an optional holding zero
 * bytes.
 */
#include "bytes/bytes.hpp"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(Bytes, HexRoundTripKeepsEveryByteValue) {
  Bytes all;
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and never end the loop.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  const std::string upper = toHexUpper(all);
  EXPECT_EQ(upper.substr(0, 8), "00010203");
  EXPECT_EQ(upper.substr(upper.size() - 4), "FEFF");
  EXPECT_EQ(fromHex(upper), all);
  EXPECT_EQ(fromHex(toHexLower(all)), all);
}

TEST(Bytes, FromHexRefusesOddLengthAndNonDigits) {
  EXPECT_FALSE(fromHex("ABC").has_value());
  EXPECT_FALSE(fromHex("0G").has_value());
  EXPECT_FALSE(fromHex(" 0").has_value());
  // Empty text is valid input and yields a present but empty array.
  EXPECT_EQ(fromHex(""), Bytes{});
  EXPECT_EQ(fromHex("00ff"), (Bytes{0x00, 0xFF}));
}

TEST(Bytes, Base64KnownAnswersFromRfc4648) {
  const std::pair<const char*, const char*> vectors[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(toBase64(bytesOf(plain)), encoded);
    EXPECT_EQ(fromBase64(encoded), bytesOf(plain));
  }
  // The line break falls between two groups of four and is skipped.
  EXPECT_EQ(fromBase64("Zm9v\nYmFy"), bytesOf("foobar"));
  EXPECT_FALSE(fromBase64("Zm9").has_value());
  // Padding may not be followed by another digit, even though the length is a multiple of four.
  EXPECT_FALSE(fromBase64("Zm=v").has_value());
  EXPECT_FALSE(fromBase64("Zm9v!").has_value());
}

}  // namespace
}  // namespace velmora
