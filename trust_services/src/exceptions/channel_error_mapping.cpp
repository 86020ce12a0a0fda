/*
 * Translates an error code and optional message from the token plugin into an exception object
 * that the caller can rethrow. Codes with a meaning of their own get a specific type, and the rest
 * fall through to the base SigCardException. For a low PIN count, the number of attempts is read
 * from the start of the message.
 */
#include "exceptions/channel_error_mapping.hpp"

#include "exceptions/sig_card_exception.hpp"

#include <cctype>
#include <charconv>

namespace velmora::sigcard {

std::optional<int> parseRetryCount(std::string_view message) {
  std::size_t digits = 0;
  while (digits < message.size() && std::isdigit(static_cast<unsigned char>(message[digits]))) {
    ++digits;
  }
  // Text that ends right after the digits is refused, and that test must come before
  // message[digits] is read. "2 PIN" gives 2, while "2", "2x" and "" give nullopt.
  if (digits == 0 || digits == message.size() ||
      !std::isspace(static_cast<unsigned char>(message[digits]))) {
    return std::nullopt;
  }
  int count = 0;
  const auto [end, ec] = std::from_chars(message.data(), message.data() + digits, count);
  // A digit run too large for int makes from_chars report an error, so it yields nullopt rather
  // than a wrong count.
  if (ec != std::errc{} || end != message.data() + digits) return std::nullopt;
  return count;
}

std::exception_ptr exceptionForChannelError(std::string_view code,
                                            const std::optional<std::string>& message) {
  // A message that is present but empty is still used; the fallback is for an absent one.
  const auto messageOr = [&](std::string_view fallback) {
    return message ? *message : std::string(fallback);
  };
  if (code == "TOKEN_REMOVED") {
    return std::make_exception_ptr(TokenRemovedException(messageOr("Token was removed")));
  }
  if (code == "TOKEN_NOT_FOUND") {
    // The text is fixed here, even when the plugin sent a message.
    return std::make_exception_ptr(TokenNotFoundException("Token not connected"));
  }
  if (code == "USER_CANCELLED") {
    return std::make_exception_ptr(UserCancelledException(messageOr(code)));
  }
  if (code == "PIN_LOCKED") {
    return std::make_exception_ptr(PinException("PIN is locked", 0));
  }
  if (code == "PIN_RETRY_LOW") {
    const std::optional<int> count = message ? parseRetryCount(*message) : std::nullopt;
    return std::make_exception_ptr(PinException(messageOr("PIN retry count too low"), count));
  }
  // NO_PRIVATE_KEY, KEY_NOT_FOUND, KEY_ERROR, SIGN_ERROR, NOT_INITIALIZED, STORE_ERROR,
  // INVALID_ARGS and any code we do not know: the plugin's message, or the code itself.
  return std::make_exception_ptr(SigCardException(messageOr(code)));
}

}  // namespace velmora::sigcard
