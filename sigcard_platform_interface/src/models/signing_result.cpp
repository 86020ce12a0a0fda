/*
 * Builds the result of a signing operation as either a success with PDF bytes or a failure with an
 * error, and hands the bytes out by reference, so the result must outlive their use.
 */
#include "models/signing_result.hpp"

#include "exceptions/usage_errors.hpp"

namespace velmora::sigcard {

SigningResult SigningResult::succeeded(Bytes signedPdf, std::optional<Bytes> displayPdf,
                                       SignatureLevel level, std::vector<SigningWarning> warnings) {
  SigningResult result;
  result.success_ = true;
  result.signedPdf_ = std::move(signedPdf);
  result.displayPdf_ = std::move(displayPdf);
  result.level_ = level;
  result.warnings_ = std::move(warnings);
  return result;
}

SigningResult SigningResult::failed(SigningError error) {
  SigningResult result;
  result.error_ = std::move(error);
  return result;
}

const Bytes& SigningResult::signedPdfBytes() const {
  if (!success_ || !signedPdf_) throw StateError("Cannot get signed PDF: operation failed");
  return *signedPdf_;
}

// Falls back to the signed PDF when no display PDF was given, and so throws StateError after a
// failure.
const Bytes& SigningResult::displayPdfBytes() const {
  if (displayPdf_) return *displayPdf_;
  return signedPdfBytes();
}

}  // namespace velmora::sigcard
