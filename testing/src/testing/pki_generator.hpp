#pragma once

// Builds real X.509 certificates with the OpenSSL API for tests and the lab:
// CAs, signers, time-stamping and OCSP responder certificates, and the awkward
// shapes real PKIs produce (BMPString names, version 1, critical AIA, ldap
// locations, raw extensions of any content).

#include "bytes/bytes.hpp"
#include "handles/openssl_handles.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

struct NameEntry {
  std::string type;  // short name or dotted OID: "C", "O", "CN", "2.5.4.3"
  std::string value;
};

struct RawExtension {
  std::string oid;
  bool critical = false;
  Bytes value;  // the extnValue content (DER of the extension's structure)
};

struct CertificateRequest {
  std::vector<NameEntry> subject;
  bool bmpStringNames = false;  // encode every name value as BMPString
  int version = 3;              // 1 gives a certificate without version and extensions
  Bytes serial;                 // big-endian; empty gives a random 16-byte serial
  std::chrono::seconds validFrom{-3600};
  std::chrono::seconds validFor{std::chrono::hours(24 * 365)};
  // An exact end of validity instead of validFrom + validFor.
  std::optional<std::chrono::system_clock::time_point> notAfter;
  bool isCa = false;
  std::string keyUsage;          // OpenSSL text, e.g. "critical,digitalSignature,nonRepudiation"
  std::string extendedKeyUsage;  // e.g. "critical,timeStamping"
  // AIA entries in order: {"caIssuers", url} or {"OCSP", url}.
  std::vector<std::pair<std::string, std::string>> authorityInfoAccess;
  bool authorityInfoAccessCritical = false;
  std::vector<std::string> crlDistributionUris;  // one distribution point, these URIs in order
  std::vector<RawExtension> extraExtensions;
};

class IssuedCertificate {
 public:
  IssuedCertificate(UniqueHandle<X509> certificate, UniqueHandle<EVP_PKEY> key);

  X509* x509() const { return certificate_.get(); }
  EVP_PKEY* key() const { return key_.get(); }
  const Bytes& der() const { return der_; }
  std::string pem() const;
  std::string keyPem() const;  // unencrypted PKCS#8
  Bytes serial() const;        // big-endian magnitude

 private:
  UniqueHandle<X509> certificate_;
  UniqueHandle<EVP_PKEY> key_;
  Bytes der_;
};

UniqueHandle<EVP_PKEY> generateRsaKey(int bits = 2048);

// Issues `request` for `key` (a new RSA 2048 key when null), signed by `issuer`
// with SHA-256, or self-signed when `issuer` is null.
IssuedCertificate issueCertificate(const CertificateRequest& request,
                                   const IssuedCertificate* issuer,
                                   UniqueHandle<EVP_PKEY> key = nullptr);

// Reads a certificate and key written by pem() and keyPem().
IssuedCertificate loadIssuedCertificate(const std::string& certificatePem,
                                        const std::string& keyPem);

// Signs a SHA-256 digest as a token does: RSA PKCS#1 v1.5 over the DigestInfo.
Bytes signDigest(EVP_PKEY* key, BytesView sha256Digest);

// Throws std::runtime_error with OpenSSL's queued error text when `ok` is false.
void checkOpenSsl(bool ok, const char* what);

}  // namespace velmora::testing
