#pragma once

// OCSP responses (RFC 6960) for the certificates of a list, to be stored in
// the Document Security Store. Requests are built by hand (SHA-256 CertID, no
// nonce). A certificate's issuer is the listed certificate that issued it (by
// name and signature), not its neighbour. A response is kept only when it
// verifies (see revocation_checks.hpp). Never fails: every problem is logged
// and the certificate is skipped.

#include "bytes/bytes.hpp"
#include "http/http_client.hpp"
#include "trust/revocation_checks.hpp"
#include "trust/trust_fetch_cache.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora::sigcard {

using WallClock = std::function<std::chrono::system_clock::time_point()>;
WallClock systemWallClock();

// What the responders said about a list of certificates.
struct OcspResults {
  std::vector<Bytes> responses;   // verified responses, in list order
  std::set<std::size_t> covered;  // indices with a verified response
  std::set<std::size_t> revoked;  // indices a verified response calls revoked
};

class OcspClient {
 public:
  static constexpr std::chrono::seconds kExchangeLimit{10};

  // With `cache`, a response kept there (by responder and request) is
  // checked again at the time of use and used when it still holds; what this
  // client verifies is kept there. Without one, every call asks.
  explicit OcspClient(std::unique_ptr<http::HttpClient> http = nullptr,
                      std::chrono::milliseconds exchangeLimit = kExchangeLimit,
                      WallClock clock = systemWallClock(),
                      std::shared_ptr<TrustFetchCache> cache = nullptr);

  // Asks about every certificate whose issuer is in the list and that names a
  // responder; self-issued certificates (roots) are never asked about.
  OcspResults fetchVerifiedForChain(const std::vector<Bytes>& chain);
  // The verified responses of fetchVerifiedForChain.
  std::vector<Bytes> fetchOcspForChain(const std::vector<Bytes>& chain);
  // One certificate with its issuer: the checked evidence, or nullopt when
  // nothing could be asked or nothing came back.
  std::optional<RevocationEvidence> fetchEvidence(BytesView certificate, BytesView issuer,
                                                  const std::string& logPrefix);

  static std::optional<std::string> extractOcspUrl(BytesView certificate);
  static std::optional<Bytes> buildOcspRequest(BytesView certificate, BytesView issuer);
  std::optional<Bytes> fetchOcspResponse(const std::string& url, const Bytes& request);

  void dispose();

 private:
  std::unique_ptr<http::HttpClient> http_;
  std::chrono::milliseconds exchangeLimit_;
  WallClock clock_;
  std::shared_ptr<TrustFetchCache> cache_;
};

// At least 10 bytes whose first DER object is a SEQUENCE of at least two
// elements (responseStatus and responseBytes).
bool ocspResponseHasResponseBytes(BytesView response);

}  // namespace velmora::sigcard
