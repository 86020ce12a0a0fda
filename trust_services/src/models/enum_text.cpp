// Text forms of the enumerations: "EnumName.valueName", for log lines only.

#include "models/hash_algorithm.hpp"
#include "models/signature_level.hpp"
#include "models/signing_error.hpp"
#include "models/signing_warning.hpp"

namespace velmora::sigcard {

// The returned views point at string literals, so they stay valid for the whole run. The same
// holds for the other functions here.
std::string_view label(SignatureLevel level) {
  switch (level) {
    case SignatureLevel::padesBB:
      return "PAdES-B-B";
    case SignatureLevel::padesBT:
      return "PAdES-B-T";
    case SignatureLevel::padesBLT:
      return "PAdES-B-LT";
    case SignatureLevel::padesBLTV:
      return "PAdES-B-LTV";
    case SignatureLevel::padesBLTA:
      return "PAdES-B-LTA";
  }
  // The switch has no default, which lets a compiler warn when a new level lacks a case. This
  // return serves values outside the enumeration: static_cast<SignatureLevel>(9) would read
  // "PAdES-B-B", the lowest level, so a bad value is not shown as a higher one.
  return "PAdES-B-B";
}

std::string_view toString(SignatureLevel level) {
  switch (level) {
    case SignatureLevel::padesBB:
      return "SignatureLevel.padesBB";
    case SignatureLevel::padesBT:
      return "SignatureLevel.padesBT";
    case SignatureLevel::padesBLT:
      return "SignatureLevel.padesBLT";
    case SignatureLevel::padesBLTV:
      return "SignatureLevel.padesBLTV";
    case SignatureLevel::padesBLTA:
      return "SignatureLevel.padesBLTA";
  }
  // Falls back to the same level as label(), so both texts agree for an out-of-range value.
  return "SignatureLevel.padesBB";
}

// Each text repeats the enumerator's spelling by hand, so renaming or adding an enumerator means
// editing its case here too.
std::string_view toString(SigningErrorType type) {
  switch (type) {
    case SigningErrorType::tokenNotFound:
      return "SigningErrorType.tokenNotFound";
    case SigningErrorType::certificateExpired:
      return "SigningErrorType.certificateExpired";
    case SigningErrorType::certificateNotYetValid:
      return "SigningErrorType.certificateNotYetValid";
    case SigningErrorType::wrongPin:
      return "SigningErrorType.wrongPin";
    case SigningErrorType::pinLocked:
      return "SigningErrorType.pinLocked";
    case SigningErrorType::tokenRemoved:
      return "SigningErrorType.tokenRemoved";
    case SigningErrorType::tsaUnavailable:
      return "SigningErrorType.tsaUnavailable";
    case SigningErrorType::signatureCreationFailed:
      return "SigningErrorType.signatureCreationFailed";
    case SigningErrorType::pdfProcessingFailed:
      return "SigningErrorType.pdfProcessingFailed";
    case SigningErrorType::aiaUnavailable:
      return "SigningErrorType.aiaUnavailable";
    case SigningErrorType::certificateRevoked:
      return "SigningErrorType.certificateRevoked";
    case SigningErrorType::cancelledByUser:
      return "SigningErrorType.cancelledByUser";
    case SigningErrorType::unknown:
      return "SigningErrorType.unknown";
  }
  // An out-of-range value reads the same as a genuine `unknown`; the log text cannot tell them
  // apart.
  return "SigningErrorType.unknown";
}

std::string_view toString(SigningWarningType type) {
  switch (type) {
    case SigningWarningType::certificateExpiringSoon:
      return "SigningWarningType.certificateExpiringSoon";
    case SigningWarningType::existingSignaturesFound:
      return "SigningWarningType.existingSignaturesFound";
    case SigningWarningType::aiaUnavailable:
      return "SigningWarningType.aiaUnavailable";
    case SigningWarningType::tsaFallbackUsed:
      return "SigningWarningType.tsaFallbackUsed";
    case SigningWarningType::documentCertified:
      return "SigningWarningType.documentCertified";
  }
  // The cases above have no `unknown` to fall back on, so an out-of-range value is printed as
  // tsaFallbackUsed.
  return "SigningWarningType.tsaFallbackUsed";
}

std::string_view toString(HashAlgorithmType type) {
  switch (type) {
    case HashAlgorithmType::sha256:
      return "HashAlgorithmType.sha256";
    case HashAlgorithmType::sha384:
      return "HashAlgorithmType.sha384";
    case HashAlgorithmType::sha512:
      return "HashAlgorithmType.sha512";
  }
  // Out-of-range values read as sha256.
  return "HashAlgorithmType.sha256";
}

// The parameter is unnamed in these three functions because the enumeration has a single member. A
// second algorithm would need a real choice in all three, or its name, identifier and length would
// still be those of SHA-256.
std::string_view toString(HashAlgorithm) { return "HashAlgorithm.sha256"; }
// The registered object identifier of SHA-256, in dotted form.
std::string_view oid(HashAlgorithm) { return "2.16.840.1.101.3.4.2.1"; }
// In bytes: 256 bits / 8 = 32.
std::size_t digestLength(HashAlgorithm) { return 32; }

}  // namespace velmora::sigcard
