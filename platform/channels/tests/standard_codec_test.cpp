#include "channels/standard_codec.hpp"

#include <gtest/gtest.h>

namespace velmora::channels {
namespace {

std::string hex(const Message& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

Message bytes(std::string_view hexText) {
  Message out;
  for (std::size_t i = 0; i + 1 < hexText.size(); i += 2) {
    out.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(hexText.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

TEST(StandardCodec, KnownEncodingsOfEachType) {
  struct Case {
    EncodableValue value;
    const char* encoded;
  };
  const Case cases[] = {
      {EncodableValue(), "00"},
      {true, "01"},
      {false, "02"},
      {std::int32_t{5}, "0305000000"},
      {std::int32_t{-1}, "03FFFFFFFF"},
      {std::int64_t{1893456000000}, "0400B4C5DAB8010000"},
      {"hi", "07026869"},
      {std::vector<std::uint8_t>{0x01, 0x00, 0xAB}, "08030100AB"},
      {EncodableList{std::int32_t{1}}, "0C010301000000"},
      {EncodableMap{{"a", EncodableValue()}},
       "0D01070161"
       "00"},
      // A double is aligned to 8 bytes from the start of the message.
      {EncodableList{1.0},
       "0C0106"
       "0000000000"
       "000000000000F03F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(hex(encodeValue(c.value)), c.encoded);
    EXPECT_EQ(decodeValue(bytes(c.encoded)), c.value);
  }
  // Sizes of 254 and more take a marker and two or four bytes.
  EXPECT_EQ(hex(encodeValue(std::string(254, 'x'))).substr(0, 8), "07FEFE00");
  EXPECT_EQ(hex(encodeValue(std::string(70000, 'x'))).substr(0, 12), "07FF70110100");
  const EncodableValue big = std::vector<std::uint8_t>(70000, 7);
  EXPECT_EQ(decodeValue(encodeValue(big)), big);
}

TEST(StandardCodec, MethodCallsAndTheThreeReplies) {
  const MethodCall call{"getCertificates", EncodableMap{{"onlyForSigning", true}}};
  EXPECT_EQ(decodeMethodCall(encodeMethodCall(call)), call);
  EXPECT_EQ(hex(encodeMethodCall({"dispose", {}})), "0707646973706F736500");

  EXPECT_EQ(hex(encodeReply(MethodReply::success({}))), "0000");
  EXPECT_TRUE(encodeReply(MethodReply::notImplemented()).empty());
  EXPECT_EQ(decodeReply({}).kind, MethodReply::Kind::notImplemented);
  const MethodReply error = MethodReply::error("PIN_LOCKED", "PIN is locked");
  EXPECT_EQ(decodeReply(encodeReply(error)), error);
  const MethodReply noMessage = MethodReply::error("KEY_NOT_FOUND", std::nullopt);
  EXPECT_EQ(decodeReply(encodeReply(noMessage)).errorMessage, std::nullopt);
  // Some senders append a stack trace to an error envelope.
  Message withTrace = encodeReply(error);
  const Message trace = encodeValue("trace");
  withTrace.insert(withTrace.end(), trace.begin(), trace.end());
  EXPECT_EQ(decodeReply(withTrace), error);
}

TEST(StandardCodec, BadBytesAreErrorsNotCrashes) {
  const char* cases[] = {
      "03FFFF",        // truncated int32
      "07056869",      // string shorter than its size
      "0CFFFFFFFFFF",  // a list claiming four billion elements
      "0DFFFFFFFF7F",  // a map likewise
      "0F",            // unknown type
      "05",            // big integers are not supported
      "0000",          // trailing bytes
      "",              // nothing
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_THROW(decodeValue(bytes(text)), CodecError);
  }
  Message deep(2000, 0x0C);  // lists nested far beyond any real message
  for (std::size_t i = 1; i < deep.size(); i += 2) deep[i] = 0x01;
  EXPECT_THROW(decodeValue(deep), CodecError);
  EXPECT_THROW(decodeMethodCall(bytes("0000")), CodecError);  // no method name
  EXPECT_THROW(decodeReply(bytes("02")), CodecError);
  EXPECT_THROW(decodeReply(bytes("01030100000000"
                                 "00")),
               CodecError);  // code not text
}

}  // namespace
}  // namespace velmora::channels
