#pragma once

// What the trust services fetched during one operation (a signing, a batch of
// them, one extension): CA issuer downloads, OCSP responses and CRLs, and the
// certificates that came with the key, so that nothing is asked twice. Nothing
// counts for having been kept: each use checks it again as a fresh download
// would be checked (a certificate must have issued its child; a reply must
// verify and be current at the time of use), and a reply older than
// kMaxReplyAge is asked for again. Also the connections the operation's
// clients reuse. Thread-safe: shared by clients on several threads.

#include "bytes/bytes.hpp"
#include "http/http_client.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::sigcard {

class TrustFetchCache {
 public:
  // A batch may run for a long time: a status older than this is asked again
  // even when the responder promised it for longer.
  static constexpr std::chrono::minutes kMaxReplyAge{10};

  using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
  explicit TrustFetchCache(SteadyClock clock = {});

  // Certificates that came with the key (a PKCS#12's chain, a token's): offered
  // as issuers before any download, each still only where it issued the child.
  void addCandidateIssuers(const std::vector<Bytes>& certificates);
  std::vector<Bytes> candidateIssuers() const;

  // A CA issuers download that proved to be the issuer, by URL (the body as it came).
  std::optional<Bytes> certificateBody(const std::string& url) const;
  void keepCertificateBody(const std::string& url, Bytes body);

  // A CRL download that verified, by URL, while younger than kMaxReplyAge.
  std::optional<Bytes> crlBody(const std::string& url) const;
  void keepCrlBody(const std::string& url, Bytes body);
  void forgetCrlBody(const std::string& url);

  // An OCSP response, by responder URL and the DER request (which names the
  // issuer's name and key hashes and the serial), while younger than kMaxReplyAge.
  std::optional<Bytes> ocspResponse(const std::string& url, const Bytes& request) const;
  void keepOcspResponse(const std::string& url, const Bytes& request, Bytes response);
  void forgetOcspResponse(const std::string& url, const Bytes& request);

  // The operation's connections, for its HTTP clients.
  const std::shared_ptr<http::ConnectionPool>& connections() const { return connections_; }

 private:
  struct Reply {
    Bytes body;
    std::chrono::steady_clock::time_point at;
  };
  std::optional<Bytes> young(const std::map<std::string, Reply>& replies,
                             const std::string& key) const;

  SteadyClock clock_;
  mutable std::mutex mutex_;
  std::vector<Bytes> candidates_;
  std::map<std::string, Bytes> certificates_;
  std::map<std::string, Reply> crls_;
  std::map<std::string, Reply> ocsp_;
  std::shared_ptr<http::ConnectionPool> connections_;
};

}  // namespace velmora::sigcard
