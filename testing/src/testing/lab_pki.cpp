/*
 * Issues, saves and reloads a fixed set of test certificates in two hierarchies that share one
 * base URL. generate() fills certificates_ parents first, because each issue looks its parent up
 * through get(). save() writes the set and its address to a directory; load() reads them back,
 * renews the short-lived unit when needed, and returns nullopt when the directory does not fit the
 * request. The URL helpers read baseUrl_, so it is set before any request is built.
 */
#include "testing/lab_pki.hpp"

#include <openssl/x509.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace velmora::testing {
namespace {

// A file that cannot be opened gives an empty string, not an error; load() then sees a missing
// base-url.txt as a different address from any non-empty one.
std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::filesystem::path& path, std::string_view data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A unit under tsa-root-ca with a month left from now.
CertificateRequest shortLivedTsaRequest(const LabPki& pki) {
  CertificateRequest request;
  request.subject = {{"C", "RS"}, {"O", "Velmora Lab"}, {"CN", "Velmora Lab Short-Lived TSU"}};
  request.keyUsage = "critical,digitalSignature";
  request.extendedKeyUsage = "critical,timeStamping";
  request.authorityInfoAccess = {{"caIssuers", pki.caIssuersUrl(lab::kTsaRootCa)},
                                 {"OCSP", pki.ocspUrl(lab::kTsaRootCa)}};
  request.crlDistributionUris = {pki.crlUrl(lab::kTsaRootCa)};
  // Starts a day back and runs 31 days, which leaves 30 from now, well clear of the one-week limit
  // in load().
  request.validFrom = std::chrono::hours(-24);
  request.validFor = std::chrono::hours(24 * 31);
  return request;
}

// True for certificates already expired too. X509_cmp_time() returns -1 when the end is at or
// before lastUse and 0 when the time cannot be read, so <= 0 also counts an unreadable date as
// ending.
bool endsWithinAWeek(const IssuedCertificate& certificate) {
  std::time_t lastUse = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() +
                                                             std::chrono::hours(24 * 7));
  return X509_cmp_time(X509_get0_notAfter(certificate.x509()), &lastUse) <= 0;
}

}  // namespace

std::string LabPki::caIssuersUrl(const std::string& name) const {
  return baseUrl_ + "/ca/" + name + ".cer";
}
std::string LabPki::ocspUrl(const std::string& caName) const {
  return baseUrl_ + "/ocsp/" + caName;
}
std::string LabPki::crlUrl(const std::string& caName) const {
  return baseUrl_ + "/crl/" + caName + ".crl";
}

// Repeats by hand the issuers passed to add() in generate(), so the two must change together. An
// unknown name gives the same empty string as a root.
std::string LabPki::issuerOf(const std::string& name) const {
  if (name == lab::kIssuingCa) return lab::kRootCa;
  if (name == lab::kSigner || name == lab::kOcspResponder || name == lab::kIssuingCaTsa) {
    return lab::kIssuingCa;
  }
  if (name == lab::kTsa || name == lab::kShortLivedTsa) return lab::kTsaRootCa;
  return "";
}

LabPki LabPki::generate(const std::string& baseUrl) {
  LabPki pki;
  pki.baseUrl_ = baseUrl;
  // The issuer must have been added already, or get() throws std::out_of_range. A null issuer
  // means no parent, as for the two roots.
  auto add = [&](const char* name, const CertificateRequest& request, const char* issuer) {
    const IssuedCertificate* parent = issuer ? &pki.get(issuer) : nullptr;
    pki.certificates_[name] =
        std::make_unique<IssuedCertificate>(issueCertificate(request, parent));
  };
  auto caRequest = [&](const char* commonName) {
    CertificateRequest request;
    request.subject = {{"C", "RS"}, {"O", "Velmora Lab"}, {"CN", commonName}};
    request.isCa = true;
    // Starts a year back and lasts 20 years of 365 days, so 19 of them remain.
    request.validFrom = std::chrono::hours(-24 * 365);
    request.validFor = std::chrono::hours(24 * 365 * 20);
    return request;
  };

  add(lab::kRootCa, caRequest("Velmora Lab Root CA"), nullptr);

  CertificateRequest issuing = caRequest("Velmora Lab Issuing CA");
  // The locations name the issuer, not the certificate itself: here /ca/root-ca.cer, /ocsp/root-ca
  // and, below, /crl/root-ca.crl under the base URL.
  issuing.authorityInfoAccess = {{"caIssuers", pki.caIssuersUrl(lab::kRootCa)},
                                 {"OCSP", pki.ocspUrl(lab::kRootCa)}};
  issuing.crlDistributionUris = {pki.crlUrl(lab::kRootCa)};
  add(lab::kIssuingCa, issuing, lab::kRootCa);

  CertificateRequest signer;
  signer.subject = {{"C", "RS"}, {"O", "Velmora Lab"}, {"CN", "Petar Petrović"}};
  signer.keyUsage = "critical,digitalSignature,nonRepudiation";
  signer.authorityInfoAccess = {{"caIssuers", pki.caIssuersUrl(lab::kIssuingCa)},
                                {"OCSP", pki.ocspUrl(lab::kIssuingCa)}};
  signer.crlDistributionUris = {pki.crlUrl(lab::kIssuingCa)};
  add(lab::kSigner, signer, lab::kIssuingCa);

  CertificateRequest responder;
  responder.subject = {{"C", "RS"}, {"O", "Velmora Lab"}, {"CN", "Velmora Lab OCSP Responder"}};
  responder.keyUsage = "critical,digitalSignature";
  // A delegated responder is recognised by this purpose and must be issued directly by the CA it
  // answers for, hence issuing-ca as its parent.
  responder.extendedKeyUsage = "OCSPSigning";
  add(lab::kOcspResponder, responder, lab::kIssuingCa);

  add(lab::kTsaRootCa, caRequest("Velmora Lab TSA Root CA"), nullptr);

  CertificateRequest tsa;
  tsa.subject = {{"C", "RS"}, {"O", "Velmora Lab"}, {"CN", "Velmora Lab Time-Stamping Unit"}};
  tsa.keyUsage = "critical,digitalSignature";
  // Time-stamp verifiers expect this purpose to be critical and the only one listed.
  tsa.extendedKeyUsage = "critical,timeStamping";
  tsa.authorityInfoAccess = {{"caIssuers", pki.caIssuersUrl(lab::kTsaRootCa)},
                             {"OCSP", pki.ocspUrl(lab::kTsaRootCa)}};
  tsa.crlDistributionUris = {pki.crlUrl(lab::kTsaRootCa)};
  add(lab::kTsa, tsa, lab::kTsaRootCa);

  CertificateRequest sharedCaTsa;
  sharedCaTsa.subject = {{"C", "RS"}, {"O", "Velmora Lab"}, {"CN", "Velmora Lab Issuing CA TSU"}};
  sharedCaTsa.keyUsage = "critical,digitalSignature";
  sharedCaTsa.extendedKeyUsage = "critical,timeStamping";
  sharedCaTsa.authorityInfoAccess = {{"caIssuers", pki.caIssuersUrl(lab::kIssuingCa)},
                                     {"OCSP", pki.ocspUrl(lab::kIssuingCa)}};
  sharedCaTsa.crlDistributionUris = {pki.crlUrl(lab::kIssuingCa)};
  add(lab::kIssuingCaTsa, sharedCaTsa, lab::kIssuingCa);

  add(lab::kShortLivedTsa, shortLivedTsaRequest(pki), lab::kTsaRootCa);
  return pki;
}

std::optional<LabPki> LabPki::load(const std::string& directory, const std::string& baseUrl) {
  const std::filesystem::path dir(directory);
  // The address is written into the certificates, so a saved set serves that address only. The
  // comparison is exact: another port or a trailing slash counts as different.
  if (readText(dir / "base-url.txt") != baseUrl) return std::nullopt;
  LabPki pki;
  pki.baseUrl_ = baseUrl;
  for (const char* name : lab::kAllNames) {
    const auto certificate = dir / (std::string(name) + ".pem");
    const auto key = dir / (std::string(name) + ".key.pem");
    if (!std::filesystem::exists(certificate) || !std::filesystem::exists(key)) {
      // The string_view compares text; two plain const char* would compare pointers. Any other
      // missing certificate or key rejects the whole directory.
      if (std::string_view(name) == lab::kShortLivedTsa) continue;  // issued below
      return std::nullopt;
    }
    pki.certificates_[name] = std::make_unique<IssuedCertificate>(
        loadIssuedCertificate(readText(certificate), readText(key)));
  }
  // The short-lived unit is meant to run out: it alone is issued again, so
  // that the roots (which a demo's documents and trust settings name) stay.
  const auto shortLived = pki.certificates_.find(lab::kShortLivedTsa);
  // The end() test comes first, since a unit skipped above has no entry to dereference.
  // tsa-root-ca is certain to be loaded here, as its absence would have returned already.
  if (shortLived == pki.certificates_.end() || endsWithinAWeek(*shortLived->second)) {
    pki.certificates_[lab::kShortLivedTsa] = std::make_unique<IssuedCertificate>(
        issueCertificate(shortLivedTsaRequest(pki), &pki.get(lab::kTsaRootCa)));
    // Rewrites the whole set, not just the new unit, so the directory must be writable; a failed
    // write throws out of load().
    pki.save(directory);
  }
  // Runs after the renewal, so a short-lived unit near its end does not reject the set, while any
  // other certificate near its end does.
  for (const auto& [name, certificate] : pki.certificates_) {
    if (endsWithinAWeek(*certificate)) return std::nullopt;
  }
  return pki;
}

void LabPki::save(const std::string& directory) const {
  const std::filesystem::path dir(directory);
  std::filesystem::create_directories(dir);
  for (const auto& [name, certificate] : certificates_) {
    writeFile(dir / (name + ".pem"), certificate->pem());
    writeFile(dir / (name + ".cer"), textOf(certificate->der()));
    writeFile(dir / (name + ".key.pem"), certificate->keyPem());
    // With replace, the key file ends up with owner read and write only (0600), whatever mode it
    // was created with.
    std::filesystem::permissions(
        dir / (name + ".key.pem"),
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
        std::filesystem::perm_options::replace);
  }
  // Written last: if a first save into a new directory throws part-way, no address file exists and
  // load() does not take the partial set for a complete one.
  writeFile(dir / "base-url.txt", baseUrl_);
}

// Throws for an unknown name; has() asks without throwing. The certificate sits behind a
// unique_ptr, so the reference survives a move of the LabPki but not the destruction of the one
// that owns it.
const IssuedCertificate& LabPki::get(const std::string& name) const {
  const auto found = certificates_.find(name);
  if (found == certificates_.end()) throw std::out_of_range("no lab certificate " + name);
  return *found->second;
}

}  // namespace velmora::testing
