#pragma once

// What the PDF library asks of whoever holds the private key. The library
// builds the CMS itself and calls `sign` once, with the DER of the signed
// attributes, during the save of the signed document.

#include "bytes/bytes.hpp"

#include <string_view>

namespace velmora::pdf {

enum class DigestAlgorithm { sha256, sha384, sha512 };

// "SHA-256", "SHA-384", "SHA-512".
std::string_view digestAlgorithmName(DigestAlgorithm algorithm);

class ExternalSigner {
 public:
  virtual ~ExternalSigner() = default;

  // The digest algorithm announced in the CMS (digestAlgorithm of the SignerInfo).
  virtual DigestAlgorithm digestAlgorithm() const = 0;

  // The signature value over `signedAttributes`. May block for as long as the
  // key holder needs (a token and its PIN dialog); its exceptions end the save
  // and reach the caller unchanged.
  virtual Bytes sign(BytesView signedAttributes) = 0;
};

inline std::string_view digestAlgorithmName(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::sha256:
      return "SHA-256";
    case DigestAlgorithm::sha384:
      return "SHA-384";
    case DigestAlgorithm::sha512:
      return "SHA-512";
  }
  return "SHA-256";
}

}  // namespace velmora::pdf
