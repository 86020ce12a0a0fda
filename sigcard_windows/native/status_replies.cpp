/*
 * Turns failure codes into channel error replies, with one function for a key that could not be
 * acquired and one for a signature that failed. Both first convert the code to unsigned 32 bits,
 * so a DWORD and a signed SECURITY_STATUS compare against the same constants. They then test
 * groups of codes in turn, and each call sends exactly one error. Unmatched codes go out as a
 * number in a general error.
 */
#include "status_replies.h"

#include <cstdint>
#include <string>

namespace sigcard_windows {
namespace {

constexpr std::uint32_t kDeviceNotFound = 0x80090035u;   // NTE_DEVICE_NOT_FOUND
constexpr std::uint32_t kUserCancelled = 0x80090036u;    // NTE_USER_CANCELLED
constexpr std::uint32_t kNoSmartCard = 0x8010000Cu;      // SCARD_E_NO_SMARTCARD
constexpr std::uint32_t kRemovedCard = 0x80100069u;      // SCARD_W_REMOVED_CARD
constexpr std::uint32_t kChvBlocked = 0x8010006Cu;       // SCARD_W_CHV_BLOCKED
constexpr std::uint32_t kCancelledByUser = 0x8010006Eu;  // SCARD_W_CANCELLED_BY_USER

constexpr std::uint32_t kBadKeyset = 0x80090016u;  // NTE_BAD_KEYSET

bool isBlocked(std::uint32_t code) { return code == kChvBlocked; }
bool isRemovedWhileSigning(std::uint32_t code) {
  return code == kDeviceNotFound || code == kNoSmartCard || code == kRemovedCard;
}
// Narrower than the signing set: SCARD_W_REMOVED_CARD during acquisition falls through to
// KEY_ERROR with its number.
bool isRemovedWhileAcquiring(std::uint32_t code) {
  return code == kDeviceNotFound || code == kNoSmartCard;
}
// Cancelling can arrive as an NTE code or as a smart-card code; both give the same reply.
bool isUserCancelled(std::uint32_t code) {
  return code == kUserCancelled || code == kCancelledByUser;
}

}  // namespace

void replyKeyAcquisitionFailure(velmora::channels::MethodResult& result, DWORD error) {
  const auto code = static_cast<std::uint32_t>(error);
  if (isRemovedWhileAcquiring(code)) {
    result.error("TOKEN_REMOVED", "Token was removed");
  } else if (isUserCancelled(code)) {
    result.error("USER_CANCELLED", kUserCancelledMessage);
  } else if (isBlocked(code)) {
    result.error("PIN_LOCKED", kPinLockedMessage);
  } else if (code == kBadKeyset) {
    result.error("NO_PRIVATE_KEY", kNoPrivateKeyMessage);
  } else {
    // Written as unsigned decimal: NTE_NOT_SUPPORTED, 0x80090029, which CertificateKey sets for a
    // legacy handle, reads 2148073513.
    result.error("KEY_ERROR", "Failed to acquire private key: " + std::to_string(code));
  }
}

void replySigningFailure(velmora::channels::MethodResult& result, SECURITY_STATUS status,
                         const char* prefix) {
  const auto code = static_cast<std::uint32_t>(status);
  if (isBlocked(code)) {
    result.error("PIN_LOCKED", kPinLockedMessage);
  } else if (isRemovedWhileSigning(code)) {
    result.error("TOKEN_REMOVED", "Token was removed during signing");
  } else if (isUserCancelled(code)) {
    result.error("USER_CANCELLED", kUserCancelledMessage);
  } else if (code == kBadKeyset) {
    result.error("NO_PRIVATE_KEY", kNoPrivateKeyMessage);
  } else {
    // Written as signed decimal, unlike the acquisition reply: 0x80090029 reads -2146893783 here.
    result.error("SIGN_ERROR", prefix + std::to_string(static_cast<std::int32_t>(status)));
  }
}

}  // namespace sigcard_windows
