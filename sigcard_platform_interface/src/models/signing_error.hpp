#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::sigcard {

enum class SigningErrorType {
  tokenNotFound,
  certificateExpired,
  certificateNotYetValid,
  wrongPin,
  pinLocked,
  tokenRemoved,
  tsaUnavailable,
  signatureCreationFailed,
  pdfProcessingFailed,
  aiaUnavailable,
  // A verified OCSP response or CRL says the signer's certificate is revoked.
  certificateRevoked,
  // The user cancelled the PIN question: nothing was signed, nothing failed.
  cancelledByUser,
  unknown,
};

std::string_view toString(SigningErrorType type);

// The engine's two revocation messages: the window words each in the
// signer's language and tells them apart by these.
inline constexpr std::string_view kSignerRevokedMessage =
    "The signing certificate has been revoked";
inline constexpr std::string_view kChainRevokedMessage =
    "A certificate of the signing chain has been revoked";

// Why a signing operation failed. `retriesRemaining` is set only for wrongPin
// (the token's count, when known) and pinLocked (0).
struct SigningError {
  SigningErrorType type = SigningErrorType::unknown;
  std::string message;
  std::optional<int> retriesRemaining;

  friend bool operator==(const SigningError&, const SigningError&) = default;
};

}  // namespace velmora::sigcard
