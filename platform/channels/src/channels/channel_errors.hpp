#pragma once

// The failures of a call over a channel as the application sees them.

#include "channels/encodable_value.hpp"

#include <optional>
#include <stdexcept>
#include <string>

namespace velmora::channels {

// The plugin answered with an error reply: its code, message and details as sent.
class PlatformException : public std::runtime_error {
 public:
  PlatformException(std::string code, std::optional<std::string> message, EncodableValue details)
      : std::runtime_error("PlatformException(" + code + ", " + message.value_or("null") + ")"),
        code_(std::move(code)),
        message_(std::move(message)),
        details_(std::move(details)) {}

  const std::string& code() const { return code_; }
  const std::optional<std::string>& message() const { return message_; }
  const EncodableValue& details() const { return details_; }

 private:
  std::string code_;
  std::optional<std::string> message_;
  EncodableValue details_;
};

// Nobody handles the channel, or the handler does not know the method.
class MissingPluginException : public std::runtime_error {
 public:
  MissingPluginException(const std::string& method, const std::string& channel)
      : std::runtime_error("MissingPluginException(No implementation found for method " + method +
                           " on channel " + channel + ")") {}
};

}  // namespace velmora::channels
