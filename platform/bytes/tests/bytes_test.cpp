#include "bytes.hpp"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(Bytes, HexRoundTripKeepsEveryByteValue) {
  Bytes all;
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
  EXPECT_EQ(fromHex(""), Bytes{});
  EXPECT_EQ(fromHex("00ff"), (Bytes{0x00, 0xFF}));
}

}  // namespace
}  // namespace velmora
