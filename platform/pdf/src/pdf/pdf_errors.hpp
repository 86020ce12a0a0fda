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
      : PdfError(
            "The PDF is certified with no changes allowed; signing it would break its "
            "certification. Its author can give a copy whose certification allows signing") {}
};

// Part of the document (the object a signature must rewrite, or the form)
// cannot be read completely: rewriting it would drop what was not read, so the
// file is refused instead of being changed. Saving it again from the program
// that made it gives a copy that can be read whole.
class UnreadablePartError : public PdfError {
 public:
  explicit UnreadablePartError(const std::string& what)
      : PdfError("Part of the PDF cannot be read completely (" + what +
                 "); signing would change it. Saving the document again from the program "
                 "that made it gives a copy that can be signed") {}
};

// An encrypted document that cannot be opened for signing: encrypted for
// particular recipients' certificates, or with a method we do not know.
class EncryptedPdfError : public PdfError {
 public:
  explicit EncryptedPdfError(const std::string& why) : PdfError(why) {}
};

// The document opens only with its password, which was not given or is wrong.
class PasswordRequiredError : public EncryptedPdfError {
 public:
  explicit PasswordRequiredError(bool given)
      : EncryptedPdfError(given ? "The password is wrong: the PDF does not open with it"
                                : "The PDF is protected by a password: it opens only with it") {}
};

}  // namespace velmora::pdf
