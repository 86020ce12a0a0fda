#pragma once

#include "bytes/bytes.hpp"
#include "models/hash_algorithm.hpp"
#include "models/qes_certificate.hpp"
#include "pdf/pdf_external_signer.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::sigcard {

// Signs `data` (a digest) with the token key `keyId`. May block while the
// operating system asks for the PIN. Fails with the SigCardException family.
// `pin` is never set by the engine: the PIN stays between the user and the token.
using SigningCallback = std::function<Bytes(const Bytes& data, const Bytes& keyId,
                                            const std::optional<std::string>& pin)>;

// SHA-256 of `bytes`: the one SHA-256 function of the system.
Bytes calculateSha256(BytesView bytes);
// SHA-256 of the parts one after another (the byte ranges of a signature).
Bytes calculateSha256(std::initializer_list<BytesView> parts);

// The external signer handed to the PDF library for one signature.
class PlatformExternalSigner final : public pdf::ExternalSigner {
 public:
  PlatformExternalSigner(SigningCallback callback, QesCertificate certificate,
                         HashAlgorithmType hashAlgorithm, std::vector<Bytes> chainCertificates);

  pdf::DigestAlgorithm digestAlgorithm() const override;
  // Digests `message` with SHA-256 (whatever hashAlgorithm says: the token signs
  // SHA-256 DigestInfos) and has the token sign the digest.
  Bytes sign(BytesView message) override;
  // Always fails: a token signature cannot be produced without waiting.
  [[noreturn]] Bytes signSync(BytesView message);

  const QesCertificate& certificate() const { return certificate_; }
  HashAlgorithmType hashAlgorithm() const { return hashAlgorithm_; }
  const std::vector<Bytes>& chainCertificates() const { return chainCertificates_; }

 private:
  SigningCallback callback_;
  QesCertificate certificate_;
  HashAlgorithmType hashAlgorithm_;
  std::vector<Bytes> chainCertificates_;
};

}  // namespace velmora::sigcard
