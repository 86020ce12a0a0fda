/*
 * Tries the failure's dynamic type against one exception class after another and returns at the
 * first match, so the order of the tests decides the result.
 */
#include "engine/signing_error_of.hpp"

#include "exceptions/sig_card_exception.hpp"
#include "pdf/pdf_errors.hpp"

namespace velmora::sigcard {

SigningError signingErrorOf(const std::exception& failure) {
  if (const auto* removed = dynamic_cast<const TokenRemovedException*>(&failure)) {
    return {SigningErrorType::tokenRemoved, removed->message(), std::nullopt};
  }
  if (const auto* pin = dynamic_cast<const PinException*>(&failure)) {
    // A count of 0 gives pinLocked with 0; a count of 2 gives wrongPin carrying 2.
    if (pin->retriesRemaining() == 0) return {SigningErrorType::pinLocked, pin->message(), 0};
    return {SigningErrorType::wrongPin, pin->message(), pin->retriesRemaining()};
  }
  if (const auto* cancelled = dynamic_cast<const UserCancelledException*>(&failure)) {
    return {SigningErrorType::cancelledByUser, cancelled->message(), std::nullopt};
  }
  // Stays after the narrower tests: this cast also matches every class derived from
  // SigCardException, and one tested later would lose its own kind.
  if (const auto* token = dynamic_cast<const SigCardException*>(&failure)) {
    return {SigningErrorType::signatureCreationFailed, token->message(), std::nullopt};
  }
  // The document is refused as it is: nothing the token or the network did.
  if (dynamic_cast<const pdf::CertifiedNoChangesError*>(&failure) != nullptr ||
      dynamic_cast<const pdf::UnreadablePartError*>(&failure) != nullptr) {
    return {SigningErrorType::pdfProcessingFailed, failure.what(), std::nullopt};
  }
  return {SigningErrorType::unknown, failure.what(), std::nullopt};
}

}  // namespace velmora::sigcard
