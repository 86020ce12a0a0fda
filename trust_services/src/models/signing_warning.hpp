#pragma once

#include <string>
#include <string_view>

namespace velmora::sigcard {

enum class SigningWarningType {
  certificateExpiringSoon,
  existingSignaturesFound,
  aiaUnavailable,
  tsaFallbackUsed,
  // The document is certified (DocMDP 2 or 3): the certification allows the
  // new signature, and the user should know the document was certified.
  documentCertified,
};

std::string_view toString(SigningWarningType type);

struct SigningWarning {
  SigningWarningType type;
  std::string message;

  friend bool operator==(const SigningWarning&, const SigningWarning&) = default;
};

}  // namespace velmora::sigcard
