#pragma once

#include <stdexcept>
#include <string>

namespace velmora::pdf {

// The document cannot be read or written as asked. The message says why.
class PdfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A document certified with "no changes allowed" (DocMDP permission 1): any
// new signature would break its certification, so it is refused before
// anything is written or signed.
class CertifiedNoChangesError : public PdfError {
 public:
  CertifiedNoChangesError()
      : PdfError("The PDF is certified with no changes allowed; signing it would break its "
                 "certification") {}
};

// Encrypted documents are refused before anything is written.
class EncryptedPdfError : public PdfError {
 public:
  EncryptedPdfError() : PdfError("The PDF is encrypted; encrypted documents cannot be signed") {}
};

}  // namespace velmora::pdf
