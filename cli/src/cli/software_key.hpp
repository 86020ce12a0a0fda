#pragma once

// A signing key held in a file (PKCS#12, or a PEM key with a PEM certificate):
// the command-line signer's stand-in for a token.

#include "bytes/bytes.hpp"
#include "handles/openssl_handles.hpp"
#include "models/qes_certificate.hpp"
#include "trust/external_signer.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::cli {

// Asked only when a file turns out to be protected; never logged.
using PasswordSource = std::function<std::string()>;

class SoftwareKey {
 public:
  // A PEM private key and a PEM (or DER) certificate; `extraCertificates` may
  // hold more PEM certificates (the chain) and may be empty.
  static SoftwareKey fromPem(const std::string& keyPath, const std::string& certificatePath,
                             const PasswordSource& password);
  static SoftwareKey fromPkcs12(const std::string& path, const PasswordSource& password);

  sigcard::QesCertificate certificate() const;
  // Signs a SHA-256 digest as a token does: PKCS#1 v1.5 over the DigestInfo
  // for RSA, DER ECDSA for EC keys.
  sigcard::SigningCallback signingCallback() const;

 private:
  SoftwareKey(std::shared_ptr<EVP_PKEY> key, Bytes certificateDer)
      : key_(std::move(key)), certificateDer_(std::move(certificateDer)) {}

  std::shared_ptr<EVP_PKEY> key_;
  Bytes certificateDer_;
};

}  // namespace velmora::cli
