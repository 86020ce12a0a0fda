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

// How the engine's refusals of a document begin: the window words each with
// what the user can do about it, and tells them apart by these. The rest of
// the message is the detail, for the log and the command line.
inline constexpr std::string_view kCertifiedNoChangesMessage =
    "The PDF is certified with no changes allowed";
inline constexpr std::string_view kUnreadablePartMessage =
    "Part of the PDF cannot be read completely";
inline constexpr std::string_view kNoPagesMessage = "The PDF has no pages";
inline constexpr std::string_view kSelfCheckFailedMessage = "The signed file failed its self-check";
// The token gave back a value that is not its certificate's signature over
// what it was given: a wrong key, a faulty token or driver, or something in
// between. Nothing was asked of a trust service and nothing is written.
inline constexpr std::string_view kSignatureMismatchMessage =
    "The token's signature does not match its certificate";

// Why a signing operation failed. `retriesRemaining` is set only for wrongPin
// (the token's count, when known) and pinLocked (0).
struct SigningError {
  SigningErrorType type = SigningErrorType::unknown;
  std::string message;
  std::optional<int> retriesRemaining;

  friend bool operator==(const SigningError&, const SigningError&) = default;
};

}  // namespace velmora::sigcard
