#pragma once

// OCSP responses (RFC 6960) for the certificates of a chain, to be stored in
// the Document Security Store. Requests are built by hand (SHA-256 CertID, no
// nonce); responses are stored as received, whatever status they report.
// Never fails: every problem is logged and the certificate is skipped.

#include "bytes.hpp"
#include "http_client.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::sigcard {

class OcspClient {
 public:
  static constexpr std::chrono::seconds kExchangeLimit{10};

  explicit OcspClient(std::unique_ptr<http::HttpClient> http = nullptr,
                      std::chrono::milliseconds exchangeLimit = kExchangeLimit);

  // Element i's issuer is element i + 1; the last element is never asked about.
  std::vector<Bytes> fetchOcspForChain(const std::vector<Bytes>& chain);

  static std::optional<std::string> extractOcspUrl(BytesView certificate);
  static std::optional<Bytes> buildOcspRequest(BytesView certificate, BytesView issuer);
  std::optional<Bytes> fetchOcspResponse(const std::string& url, const Bytes& request);

  void dispose();

 private:
  std::unique_ptr<http::HttpClient> http_;
  std::chrono::milliseconds exchangeLimit_;
};

// At least 10 bytes whose first DER object is a SEQUENCE of at least two
// elements (responseStatus and responseBytes).
bool ocspResponseHasResponseBytes(BytesView response);

}  // namespace velmora::sigcard
