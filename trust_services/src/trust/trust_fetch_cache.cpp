/*
 * Keeps downloaded bodies in mutex-guarded maps, so that clients sharing one cache can reuse them.
 * CRLs and OCSP responses carry the time they were kept and are read through one age test, while
 * certificate bodies and candidate issuers have no age and stay as long as the cache. Readers get
 * copies, so nothing they hold depends on the lock afterwards.
 */
#include "trust/trust_fetch_cache.hpp"

#include <algorithm>

namespace velmora::sigcard {
namespace {

std::string ocspKey(const std::string& url, const Bytes& request) {
  // The URL cannot hold a NUL, so the two parts cannot run into each other.
  std::string key = url;
  key.push_back('\0');
  // The DER may hold NULs of its own; std::string compares by length, so they do not cut the key
  // short.
  key.append(request.begin(), request.end());
  return key;
}

}  // namespace

TrustFetchCache::TrustFetchCache(SteadyClock clock)
    : clock_(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); }),
      connections_(std::make_shared<http::ConnectionPool>()) {}

void TrustFetchCache::addCandidateIssuers(const std::vector<Bytes>& certificates) {
  std::lock_guard lock(mutex_);
  for (const Bytes& certificate : certificates) {
    // Compares whole encodings, so a repeat within one call is dropped too and first-come order
    // stays.
    if (std::find(candidates_.begin(), candidates_.end(), certificate) == candidates_.end()) {
      candidates_.push_back(certificate);
    }
  }
}

std::vector<Bytes> TrustFetchCache::candidateIssuers() const {
  std::lock_guard lock(mutex_);
  return candidates_;
}

std::optional<Bytes> TrustFetchCache::certificateBody(const std::string& url) const {
  std::lock_guard lock(mutex_);
  const auto found = certificates_.find(url);
  if (found == certificates_.end()) return std::nullopt;
  return found->second;
}

void TrustFetchCache::keepCertificateBody(const std::string& url, Bytes body) {
  std::lock_guard lock(mutex_);
  certificates_[url] = std::move(body);
}

// The caller must hold mutex_, which is not recursive. A reply aged exactly ten minutes is still
// returned; one tick more gives nullopt, though the entry stays until it is replaced or forgotten.
std::optional<Bytes> TrustFetchCache::young(const std::map<std::string, Reply>& replies,
                                            const std::string& key) const {
  const auto found = replies.find(key);
  if (found == replies.end() || clock_() - found->second.at > kMaxReplyAge) return std::nullopt;
  return found->second.body;
}

std::optional<Bytes> TrustFetchCache::crlBody(const std::string& url) const {
  std::lock_guard lock(mutex_);
  return young(crls_, url);
}

void TrustFetchCache::keepCrlBody(const std::string& url, Bytes body) {
  std::lock_guard lock(mutex_);
  // The clock runs under the lock here, so it must not call back into this cache.
  crls_[url] = {std::move(body), clock_()};
}

std::optional<Bytes> TrustFetchCache::ocspResponse(const std::string& url,
                                                   const Bytes& request) const {
  std::lock_guard lock(mutex_);
  return young(ocsp_, ocspKey(url, request));
}

void TrustFetchCache::keepOcspResponse(const std::string& url, const Bytes& request,
                                       Bytes response) {
  std::lock_guard lock(mutex_);
  ocsp_[ocspKey(url, request)] = {std::move(response), clock_()};
}

void TrustFetchCache::forgetCrlBody(const std::string& url) {
  std::lock_guard lock(mutex_);
  crls_.erase(url);
}

void TrustFetchCache::forgetOcspResponse(const std::string& url, const Bytes& request) {
  std::lock_guard lock(mutex_);
  ocsp_.erase(ocspKey(url, request));
}

}  // namespace velmora::sigcard
