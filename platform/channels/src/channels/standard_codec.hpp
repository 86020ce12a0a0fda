#pragma once

// The standard message and method codec of the UI toolkit's channels: a
// compact, little-endian binary form of EncodableValue, of method calls and of
// their replies. Decoding bad bytes raises CodecError, never crashes.

#include "channels/encodable_value.hpp"

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::channels {

class CodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using Message = std::vector<std::uint8_t>;

Message encodeValue(const EncodableValue& value);
EncodableValue decodeValue(std::span<const std::uint8_t> bytes);

struct MethodCall {
  std::string method;
  EncodableValue arguments;
  friend bool operator==(const MethodCall&, const MethodCall&) = default;
};

Message encodeMethodCall(const MethodCall& call);
MethodCall decodeMethodCall(std::span<const std::uint8_t> bytes);

// A reply: success with a value, an error (code, message, details), or "not
// implemented", which travels as an empty message.
struct MethodReply {
  enum class Kind { success, error, notImplemented };
  Kind kind = Kind::notImplemented;
  EncodableValue value;  // success
  std::string errorCode;
  std::optional<std::string> errorMessage;
  EncodableValue errorDetails;
  friend bool operator==(const MethodReply&, const MethodReply&) = default;

  static MethodReply success(EncodableValue value);
  static MethodReply error(std::string code, std::optional<std::string> message,
                           EncodableValue details = {});
  static MethodReply notImplemented();
};

Message encodeReply(const MethodReply& reply);

// Readable forms for logs and test failures: "error(SIGN_ERROR, \"...\")".
std::string describe(const EncodableValue& value);
std::string describe(const MethodReply& reply);
// GoogleTest and other printers find these by argument-dependent lookup.
inline void PrintTo(const MethodReply& reply, std::ostream* out) { *out << describe(reply); }
inline void PrintTo(const EncodableValue& value, std::ostream* out) { *out << describe(value); }
MethodReply decodeReply(std::span<const std::uint8_t> bytes);

}  // namespace velmora::channels
