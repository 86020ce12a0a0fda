/*
 * Pairs a warning type with a message text; two warnings are equal only when both the type and the
 * message match.
 */
#pragma once

#include <string>
#include <string_view>

namespace velmora::sigcard {

enum class SigningWarningType {
  certificateExpiringSoon,
  existingSignaturesFound,
  aiaUnavailable,
  tsaFallbackUsed,
};

std::string_view toString(SigningWarningType type);

struct SigningWarning {
  SigningWarningType type;
  std::string message;

  friend bool operator==(const SigningWarning&, const SigningWarning&) = default;
};

}  // namespace velmora::sigcard
