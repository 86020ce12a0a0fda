#pragma once

#include <stdexcept>
#include <string>

namespace velmora::pdf {

// The document cannot be read or written as asked. The message says why.
class PdfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Encrypted documents are refused before anything is written.
class EncryptedPdfError : public PdfError {
 public:
  EncryptedPdfError() : PdfError("The PDF is encrypted; encrypted documents cannot be signed") {}
};

}  // namespace velmora::pdf
