#pragma once

// Completes a certificate chain upward by following each certificate's CA
// Issuers location (AIA) and downloading the issuer. A download enters the
// chain only when it is a certificate (DER, or one PEM block) whose subject is
// the child's issuer and whose key verifies the child. Never fails: a step that
// does not succeed ends the walk and the chain found so far is returned.
// Certificates at hand (the candidates of the fetch cache, those given to a
// walk) are tried before a download, under the same test: being supplied
// makes none of them an issuer, let alone trusted.

#include "bytes/bytes.hpp"
#include "http/http_client.hpp"
#include "trust/trust_fetch_cache.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::sigcard {

class CertificateChainBuilder {
 public:
  static constexpr int kMaxSteps = 10;
  static constexpr std::chrono::seconds kDownloadLimit{10};

  explicit CertificateChainBuilder(std::unique_ptr<http::HttpClient> http = nullptr,
                                   std::chrono::milliseconds downloadLimit = kDownloadLimit);
  virtual ~CertificateChainBuilder() = default;

  // Element 0 is `certificate`; each further element the issuer of the one before.
  virtual std::vector<Bytes> build(const Bytes& certificate);
  // The same walk, trying `atHand` (such as the certificates a time-stamp
  // token carries) as issuers before the cache's candidates and downloads.
  std::vector<Bytes> build(const Bytes& certificate, const std::vector<Bytes>& atHand);
  // Downloads and candidates come from and go to `cache` (the operation's);
  // until then, a cache of this builder's own. A builder made without a
  // client then downloads over the cache's connections.
  void useCache(std::shared_ptr<TrustFetchCache> cache);
  void dispose();

  // The comparison text of a DER Name: "oid=value" items joined by ",", only
  // UTF8String, PrintableString and IA5String values. nullopt when unreadable.
  static std::optional<std::string> dnToString(BytesView name);
  static std::optional<std::string> extractIssuerDn(BytesView certificate);
  static std::optional<std::string> extractSubjectDn(BytesView certificate);
  static std::optional<std::string> extractAiaUrl(BytesView certificate);

 private:
  std::optional<Bytes> fetchCertificate(const std::string& url);

  bool ownClient_;  // made here, not given (before the client it speaks of)
  std::unique_ptr<http::HttpClient> http_;
  std::chrono::milliseconds downloadLimit_;
  std::shared_ptr<TrustFetchCache> cache_;
};

}  // namespace velmora::sigcard
