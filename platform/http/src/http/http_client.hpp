#pragma once

// HTTP for the trust-service clients: GET and POST, status, reason phrase and
// body. Only http and https are ever fetched, redirects included: the URLs come
// from certificates and services we do not control, and what comes back is
// embedded into the user's PDF, so file://, ldap:// and the like are refused.
// TLS verification always stays on.

#include "bytes/bytes.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Response {
  long statusCode = 0;
  std::string reasonPhrase;  // empty where the protocol has none (HTTP/2)
  Bytes body;
};

// Connection, I/O and time-out failures: the request may succeed when tried again.
class TransportError : public std::runtime_error {
 public:
  TransportError(const std::string& message, bool timedOut)
      : std::runtime_error(message), timedOut_(timedOut) {}
  bool timedOut() const { return timedOut_; }

 private:
  bool timedOut_;
};

// The URL does not parse, or names a scheme other than http and https
// (directly or as the target of a redirect). Trying again cannot help.
class UnsupportedUrlError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct Request {
  enum class Method { get, post };
  Method method = Method::get;
  std::string url;
  Headers headers;
  Bytes body;
  std::optional<std::chrono::milliseconds> timeout;  // whole exchange; none means no limit
  // Told the bytes received so far and the announced total (0 when unknown)
  // while the body arrives, on the sending thread.
  std::function<void(std::uint64_t received, std::uint64_t total)> onDownloadProgress;
  // Redirects may lead to https URLs only (not to plain http).
  bool httpsRedirectsOnly = false;
};

// The client that operations own. One instance per operation; not shared between threads.
class HttpClient {
 public:
  virtual ~HttpClient() = default;

  virtual Response send(const Request& request) = 0;
  // Releases the connection; later requests fail with std::logic_error.
  virtual void close() = 0;

  Response get(std::string_view url, std::optional<std::chrono::milliseconds> timeout = {},
               Headers headers = {});
  Response post(std::string_view url, BytesView body, Headers headers,
                std::optional<std::chrono::milliseconds> timeout = {});
};

// Open connections kept between the exchanges of one operation (a signing, a
// batch): each exchange borrows an idle libcurl handle, preferably one that
// last spoke to the same scheme and host, so the connection it keeps open
// serves the next request instead of a new one. Handles are lent whole, one
// exchange at a time: libcurl does not support one connection cache used by
// concurrent threads, so none is shared. Thread-safe.
class ConnectionPool {
 public:
  // Idle handles kept beyond this are closed: each holds descriptors.
  static constexpr std::size_t kMaxIdle = 8;

  ConnectionPool();
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  std::size_t idleCount() const;

 private:
  friend class CurlHttpClient;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The real client over libcurl.
class CurlHttpClient final : public HttpClient {
 public:
  // Bodies larger than this are refused (a CRL is large, but never this large).
  static constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{256} << 20;

  // A stop requested on `stop` ends an exchange in flight (and every later
  // one) with a TransportError: the one waiting for the answer has gone.
  // With `pool`, each exchange runs on a handle borrowed from it (and given
  // back), so clients of one operation reuse each other's connections.
  explicit CurlHttpClient(std::size_t maxBodyBytes = kDefaultMaxBodyBytes,
                          std::stop_token stop = {},
                          std::shared_ptr<ConnectionPool> pool = nullptr);
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  Response send(const Request& request) override;
  void close() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::unique_ptr<HttpClient> makeHttpClient(std::stop_token stop = {},
                                           std::shared_ptr<ConnectionPool> pool = nullptr);

// Time this process has spent inside HTTP exchanges, all clients together:
// lets benchmarks tell network waits from the engine's own work.
std::chrono::nanoseconds totalExchangeTime();

}  // namespace velmora::http
