/*
 * Computes SHA-256 digests and signs through a callback, so that the private key is never handled
 * here. The signer holds the callback, the certificate and its chain; sign hashes the message and
 * passes the digest on with the key id.
 */
#include "trust/external_signer.hpp"

#include "exceptions/usage_errors.hpp"
#include "handles/openssl_handles.hpp"

#include <stdexcept>

namespace velmora::sigcard {

Bytes calculateSha256(BytesView bytes) {
  Bytes digest(32);
  unsigned int length = 0;
  // The length is compared as well, so a digest is returned only when all 32 bytes were written.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    throw std::runtime_error("SHA-256 computation failed");
  }
  return digest;
}

// The parts are hashed as one run without separators: "ab" and "c" give the digest of "abc". This
// spares joining them in memory first.
Bytes calculateSha256(std::initializer_list<BytesView> parts) {
  UniqueHandle<EVP_MD_CTX> context(EVP_MD_CTX_new());
  Bytes digest(32);
  unsigned int length = 0;
  bool ok = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
  // Once a step has failed, ok stays false: the remaining parts are skipped and the digest is not
  // finalised.
  for (BytesView part : parts)
    ok = ok && EVP_DigestUpdate(context.get(), part.data(), part.size()) == 1;
  if (!ok || EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) {
    throw std::runtime_error("SHA-256 computation failed");
  }
  return digest;
}

PlatformExternalSigner::PlatformExternalSigner(SigningCallback callback, QesCertificate certificate,
                                               HashAlgorithmType hashAlgorithm,
                                               std::vector<Bytes> chainCertificates)
    : callback_(std::move(callback)),
      certificate_(std::move(certificate)),
      hashAlgorithm_(hashAlgorithm),
      chainCertificates_(std::move(chainCertificates)) {}

pdf::DigestAlgorithm PlatformExternalSigner::digestAlgorithm() const {
  switch (hashAlgorithm_) {
    case HashAlgorithmType::sha256:
      return pdf::DigestAlgorithm::sha256;
    case HashAlgorithmType::sha384:
      return pdf::DigestAlgorithm::sha384;
    case HashAlgorithmType::sha512:
      return pdf::DigestAlgorithm::sha512;
  }
  // Reached only by a value that no case handles.
  return pdf::DigestAlgorithm::sha256;
}

// The callback receives the 32-byte digest instead of the message, and its result is returned
// unchanged.
Bytes PlatformExternalSigner::sign(BytesView message) {
  const Bytes digest = calculateSha256(message);
  return callback_(digest, certificate_.keyId(), std::nullopt);
}

// Always throws, because signing depends on the callback that only sign calls.
Bytes PlatformExternalSigner::signSync(BytesView) {
  throw UnsupportedOperationError(
      "PlatformExternalSigner does not support synchronous signing. Use async sign() method "
      "instead.");
}

}  // namespace velmora::sigcard
