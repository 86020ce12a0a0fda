#pragma once

#include "bytes/bytes.hpp"
#include "models/signature_level.hpp"
#include "models/signing_error.hpp"
#include "models/signing_warning.hpp"

#include <optional>
#include <vector>

namespace velmora::sigcard {

// The outcome of one signing operation.
class SigningResult {
 public:
  // A signed PDF. `displayPdf` is the revision to show and list, when it is not
  // the signed file itself.
  // A signed PDF whose first `displayLength` bytes are the revision to show.
  static SigningResult succeededWithDisplayPrefix(Bytes signedPdf, std::size_t displayLength,
                                                  SignatureLevel level,
                                                  std::vector<SigningWarning> warnings = {});
  static SigningResult succeeded(Bytes signedPdf, std::optional<Bytes> displayPdf,
                                 SignatureLevel level, std::vector<SigningWarning> warnings);
  // No PDF: level B-B, no warnings.
  static SigningResult failed(SigningError error);

  bool success() const { return success_; }
  // StateError "Cannot get signed PDF: operation failed" without a signed PDF.
  const Bytes& signedPdfBytes() const;
  // The display revision when there is one, otherwise the signed PDF. A
  // display revision that is the signed file's first part (as the engine's
  // always is) is kept as that part, not as a second copy of the file.
  BytesView displayPdfBytes() const;
  bool hasDisplayPdfBytes() const { return displayPdf_.has_value() || displayPrefix_.has_value(); }
  SignatureLevel level() const { return level_; }
  const std::optional<SigningError>& error() const { return error_; }
  const std::vector<SigningWarning>& warnings() const { return warnings_; }

 private:
  SigningResult() = default;

  bool success_ = false;
  std::optional<Bytes> signedPdf_;
  std::optional<Bytes> displayPdf_;
  std::optional<std::size_t> displayPrefix_;  // length of the display part of signedPdf_
  SignatureLevel level_ = SignatureLevel::padesBB;
  std::optional<SigningError> error_;
  std::vector<SigningWarning> warnings_;
};

}  // namespace velmora::sigcard
