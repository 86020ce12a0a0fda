#pragma once

// CRLs for the certificates of a list that no OCSP response covers, to be
// stored in the Document Security Store. A CRL is kept only when it parses, is
// issued by the certificate's issuer (found in the list by name and signature)
// and verifies with that issuer's key. Only http and https locations are used.
// Never fails.

#include "bytes/bytes.hpp"
#include "http/http_client.hpp"
#include "trust/ocsp_client.hpp"
#include "trust/revocation_checks.hpp"
#include "trust/trust_fetch_cache.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora::sigcard {

struct CrlResults {
  std::vector<Bytes> crls;        // verified CRLs (DER), in list order, each once
  std::set<std::size_t> covered;  // indices a verified CRL speaks about
  std::set<std::size_t> revoked;  // indices a verified CRL lists
};

class CrlClient {
 public:
  static constexpr std::chrono::seconds kExchangeLimit{10};

  // Downloads are kept in `cache` (by URL; a cache of its own without one)
  // and each use checks the CRL again at the time of use.
  explicit CrlClient(std::unique_ptr<http::HttpClient> http = nullptr,
                     std::chrono::milliseconds exchangeLimit = kExchangeLimit,
                     WallClock clock = systemWallClock(),
                     std::shared_ptr<TrustFetchCache> cache = nullptr);

  // Skips the indices in `ocspCovered`, roots and certificates whose issuer is
  // not in the list.
  CrlResults fetchVerifiedForChain(const std::vector<Bytes>& chain,
                                   const std::set<std::size_t>& ocspCovered);
  // The verified CRLs of fetchVerifiedForChain.
  std::vector<Bytes> fetchCrlForChain(const std::vector<Bytes>& chain,
                                      const std::set<std::size_t>& ocspCovered);
  // One certificate with its issuer: the checked CRL, or nullopt when there is
  // no location or the download failed.
  std::optional<RevocationEvidence> fetchEvidence(BytesView certificate, BytesView issuer,
                                                  const std::string& logPrefix);

  // The first http or https location of the CRL Distribution Points extension.
  static std::optional<std::string> extractCrlDpUrl(BytesView certificate);
  std::optional<Bytes> fetchCrl(const std::string& url);

  void dispose();

 private:
  std::unique_ptr<http::HttpClient> http_;
  std::chrono::milliseconds exchangeLimit_;
  WallClock clock_;
  std::shared_ptr<TrustFetchCache> cache_;
};

}  // namespace velmora::sigcard
