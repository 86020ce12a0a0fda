#pragma once

// CRLs for the certificates of a chain that no OCSP response covers, to be
// stored in the Document Security Store as downloaded (neither decoded nor
// verified). Only http and https locations are used. Never fails.

#include "bytes.hpp"
#include "http_client.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora::sigcard {

class CrlClient {
 public:
  static constexpr std::chrono::seconds kExchangeLimit{10};

  explicit CrlClient(std::unique_ptr<http::HttpClient> http = nullptr,
                     std::chrono::milliseconds exchangeLimit = kExchangeLimit);

  // Skips the indices in `ocspCovered`; the last element is never looked at.
  std::vector<Bytes> fetchCrlForChain(const std::vector<Bytes>& chain,
                                      const std::set<std::size_t>& ocspCovered);

  // The first http or https location of the CRL Distribution Points extension.
  static std::optional<std::string> extractCrlDpUrl(BytesView certificate);
  std::optional<Bytes> fetchCrl(const std::string& url);

  void dispose();

 private:
  std::unique_ptr<http::HttpClient> http_;
  std::chrono::milliseconds exchangeLimit_;
};

}  // namespace velmora::sigcard
