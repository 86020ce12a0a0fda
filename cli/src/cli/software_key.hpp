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
  // A PEM private key and a PEM (or DER) certificate; further PEM
  // certificates in the certificate's file are its chain.
  static SoftwareKey fromPem(const std::string& keyPath, const std::string& certificatePath,
                             const PasswordSource& password);
  // The key, its certificate and the other certificates the file holds.
  static SoftwareKey fromPkcs12(const std::string& path, const PasswordSource& password);

  sigcard::QesCertificate certificate() const;
  // The certificates that came with the key's (DER, in the file's order):
  // offered to the engine as candidate issuers, never trusted for coming
  // from the file.
  const std::vector<Bytes>& chain() const { return chain_; }
  // Signs a SHA-256 digest as a token does: PKCS#1 v1.5 over the DigestInfo
  // for RSA, DER ECDSA for EC keys.
  sigcard::SigningCallback signingCallback() const;

 private:
  SoftwareKey(std::shared_ptr<EVP_PKEY> key, Bytes certificateDer, std::vector<Bytes> chain)
      : key_(std::move(key)),
        certificateDer_(std::move(certificateDer)),
        chain_(std::move(chain)) {}

  std::shared_ptr<EVP_PKEY> key_;
  Bytes certificateDer_;
  std::vector<Bytes> chain_;
};

}  // namespace velmora::cli
