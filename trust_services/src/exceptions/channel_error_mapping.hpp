#pragma once

// Turns the token plugin's error reply (code and optional message) into the
// exception the application raises for a failed signing call.

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::sigcard {

// The exception for a channel error, ready to be rethrown. Pure: it only builds.
std::exception_ptr exceptionForChannelError(std::string_view code,
                                            const std::optional<std::string>& message);

// The count at the start of a "PIN_RETRY_LOW" message ("2 PIN attempts remaining"):
// decimal digits followed by a whitespace character. Anything else gives nullopt.
std::optional<int> parseRetryCount(std::string_view message);

}  // namespace velmora::sigcard
