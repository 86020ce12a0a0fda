/*
 * Builds the outcome of a signing operation and hands out its bytes. When the display version is
 * just the beginning of the signed file, only its length is kept, which avoids holding the
 * document twice. Reading the bytes of a failed result throws StateError.
 */
#include "models/signing_result.hpp"

#include "exceptions/usage_errors.hpp"

#include <algorithm>

namespace velmora::sigcard {

SigningResult SigningResult::succeeded(Bytes signedPdf, std::optional<Bytes> displayPdf,
                                       SignatureLevel level, std::vector<SigningWarning> warnings) {
  SigningResult result;
  result.success_ = true;
  // The size test comes first because std::equal would otherwise read past the signed file. With
  // 100 display bytes matching the first 100 of 150 signed bytes, just the length 100 is stored.
  if (displayPdf && displayPdf->size() <= signedPdf.size() &&
      std::equal(displayPdf->begin(), displayPdf->end(), signedPdf.begin())) {
    result.displayPrefix_ = displayPdf->size();
  } else {
    result.displayPdf_ = std::move(displayPdf);
  }
  // Moved only now, since the comparison above still needs the bytes.
  result.signedPdf_ = std::move(signedPdf);
  result.level_ = level;
  result.warnings_ = std::move(warnings);
  return result;
}

SigningResult SigningResult::succeededWithDisplayPrefix(Bytes signedPdf, std::size_t displayLength,
                                                        SignatureLevel level,
                                                        std::vector<SigningWarning> warnings) {
  SigningResult result = succeeded(std::move(signedPdf), std::nullopt, level, std::move(warnings));
  // Capped at the file's size so that first() in displayPdfBytes stays in range.
  result.displayPrefix_ = std::min(displayLength, result.signedPdf_->size());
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

BytesView SigningResult::displayPdfBytes() const {
  // A separate copy comes first, then the prefix, then the whole signed file. The view points into
  // this result and must not outlive it.
  if (displayPdf_) return *displayPdf_;
  if (displayPrefix_) return BytesView(signedPdfBytes()).first(*displayPrefix_);
  return signedPdfBytes();
}

}  // namespace velmora::sigcard
