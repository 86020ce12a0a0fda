#pragma once

// The lab's standard PKI: a signing hierarchy (root, issuing CA, signer) and a
// separate time-stamping hierarchy, with every AIA, OCSP and CRL location
// pointing at the lab's base URL.

#include "testing/pki_generator.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace velmora::testing {

// Names of the certificates (also their file names and CA path segments).
namespace lab {
inline constexpr const char* kRootCa = "root-ca";
inline constexpr const char* kIssuingCa = "issuing-ca";
inline constexpr const char* kSigner = "signer";
inline constexpr const char* kOcspResponder = "ocsp-responder";  // delegated, for issuing-ca
inline constexpr const char* kTsaRootCa = "tsa-root-ca";
inline constexpr const char* kTsa = "tsa";
// A time-stamping unit under the signer's issuing CA, as real providers run them.
inline constexpr const char* kIssuingCaTsa = "issuing-ca-tsa";
// A time-stamping unit under tsa-root-ca whose certificate ends 30 days after
// the PKI is made: what a document stamped shortly before its authority's
// renewal holds.
inline constexpr const char* kShortLivedTsa = "short-lived-tsa";
inline constexpr const char* kAllNames[] = {kRootCa,    kIssuingCa, kSigner,       kOcspResponder,
                                            kTsaRootCa, kTsa,       kIssuingCaTsa, kShortLivedTsa};
}  // namespace lab

class LabPki {
 public:
  // A new PKI whose locations start with `baseUrl` (no trailing slash).
  static LabPki generate(const std::string& baseUrl);
  // The PKI saved in `directory` for `baseUrl`, or nullopt when there is none,
  // it was made for another address, or a certificate of it ends within a week.
  // The short-lived unit alone is issued again (and saved) when it is about
  // to run out, so that a lab kept for weeks keeps its roots.
  static std::optional<LabPki> load(const std::string& directory, const std::string& baseUrl);
  // Writes every certificate (.cer DER and .pem) and key (.key.pem) into `directory`.
  void save(const std::string& directory) const;

  const IssuedCertificate& get(const std::string& name) const;
  bool has(const std::string& name) const { return certificates_.contains(name); }
  const std::string& baseUrl() const { return baseUrl_; }

  // The issuing CA of `name` within the lab's hierarchies, or empty for a root.
  std::string issuerOf(const std::string& name) const;

  // Location helpers, as written into the certificates.
  std::string caIssuersUrl(const std::string& name) const;
  std::string ocspUrl(const std::string& caName) const;
  std::string crlUrl(const std::string& caName) const;
  std::string tsaUrl() const { return baseUrl_ + "/tsa"; }

 private:
  std::string baseUrl_;
  std::map<std::string, std::unique_ptr<IssuedCertificate>> certificates_;
};

}  // namespace velmora::testing
