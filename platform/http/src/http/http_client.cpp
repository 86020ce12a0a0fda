/*
 * Runs HTTP exchanges over libcurl. get() and post() build a Request and pass it to send(), which
 * checks the URL, picks a handle, sets its options afresh, performs the transfer and turns
 * libcurl's failure codes into exceptions. While the transfer runs, onHeader and onBody fill one
 * Exchange on send()'s stack, and onProgress can abort it. The handle is the client's own, or one
 * borrowed from a ConnectionPool and given back when send() leaves. The pool is guarded by a mutex
 * and the time total is atomic, as both may be used from several threads.
 */
#include "http/http_client.hpp"

#include "handles/curl_handles.hpp"
#include "http/url.hpp"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>

namespace velmora::http {
namespace {

// call_once keeps two clients built at the same time from both initialising libcurl. If the lambda
// throws, the flag stays unset and the next client tries again.
void ensureCurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      throw std::runtime_error("libcurl could not be initialised");
    }
  });
}

// Exchanges that overlap add up: two threads waiting one second each at the same time count as two
// seconds.
std::atomic<long long>& exchangeNanoseconds() {
  static std::atomic<long long> total{0};
  return total;
}

struct Exchange {
  Response response;
  std::size_t maxBodyBytes = 0;
  bool bodyTooLarge = false;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  Bytes& body = exchange->response.body;
  // A body may reach the limit but not pass it: with a limit of 16 and 10 bytes held, a chunk of 6
  // is kept and one of 7 stops the transfer. The flag lets send() tell this from other write
  // errors.
  if (body.size() + n > exchange->maxBodyBytes) {
    exchange->bodyTooLarge = true;
    return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
  }
  body.insert(body.end(), reinterpret_cast<const std::uint8_t*>(data),
              reinterpret_cast<const std::uint8_t*>(data) + n);
  return n;
}

// Keeps the reason phrase of the last status line: after a redirect, that is
// the final response's.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A status line opens a new response, so what an earlier one left is dropped.
    exchange->response.body.clear();
    exchange->response.reasonPhrase.clear();
    const std::size_t firstSpace = line.find(' ');
    const std::size_t secondSpace =
        firstSpace == std::string_view::npos ? firstSpace : line.find(' ', firstSpace + 1);
    // "HTTP/1.1 404 Not Found" gives "Not Found". Without a second space the phrase stays empty.
    if (secondSpace != std::string_view::npos) {
      std::string_view reason = line.substr(secondSpace + 1);
      while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) {
        reason.remove_suffix(1);
      }
      exchange->response.reasonPhrase = std::string(reason);
    }
  }
  return n;
}

// curl_easy_setopt is variadic and does not convert to the type an option reads, so callers must
// pass exactly that type, such as 1L rather than 1 for a long.
template <typename T>
void setOption(CURL* curl, CURLoption option, T value) {
  if (curl_easy_setopt(curl, option, value) != CURLE_OK) {
    throw std::runtime_error("libcurl refused an option");
  }
}

}  // namespace

Response HttpClient::get(std::string_view url, std::optional<std::chrono::milliseconds> timeout,
                         Headers headers) {
  Request request;
  request.method = Request::Method::get;
  request.url = std::string(url);
  request.headers = std::move(headers);
  request.timeout = timeout;
  return send(request);
}

Response HttpClient::post(std::string_view url, BytesView body, Headers headers,
                          std::optional<std::chrono::milliseconds> timeout) {
  Request request;
  request.method = Request::Method::post;
  request.url = std::string(url);
  request.headers = std::move(headers);
  request.body.assign(body.begin(), body.end());
  request.timeout = timeout;
  return send(request);
}

struct ConnectionPool::Impl {
  struct Idle {
    std::string origin;  // scheme and host the handle last spoke to
    UniqueHandle<CURL> curl;
  };
  mutable std::mutex mutex;
  std::deque<Idle> idle;  // the most recently returned last

  // A handle whose connection to `origin` may still be open, else the most
  // recent idle one (its own cache holds a few connections), else none.
  UniqueHandle<CURL> take(const std::string& origin) {
    std::lock_guard lock(mutex);
    if (idle.empty()) return nullptr;
    auto chosen = std::prev(idle.end());
    for (auto it = idle.rbegin(); it != idle.rend(); ++it) {
      if (it->origin == origin) {
        // base() points one past the element that `it` names, so step back to get the same
        // element.
        chosen = std::prev(it.base());
        break;
      }
    }
    // Moved out first, so that erasing the entry does not close the handle.
    UniqueHandle<CURL> curl = std::move(chosen->curl);
    idle.erase(chosen);
    return curl;
  }

  void give(std::string origin, UniqueHandle<CURL> curl) {
    std::optional<Idle> closed;  // closed outside the lock
    std::lock_guard lock(mutex);
    idle.push_back({std::move(origin), std::move(curl)});
    // With eight idle handles, a ninth pushes out the front one, which was returned longest ago.
    if (idle.size() > kMaxIdle) {
      closed.emplace(std::move(idle.front()));
      idle.pop_front();
    }
  }
};

ConnectionPool::ConnectionPool() : impl_(std::make_unique<Impl>()) {}
ConnectionPool::~ConnectionPool() = default;

std::size_t ConnectionPool::idleCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->idle.size();
}

struct CurlHttpClient::Impl {
  std::shared_ptr<ConnectionPool> pool;  // outlives `curl`, which may come from it
  UniqueHandle<CURL> curl;               // without a pool: the client's own handle
  std::size_t maxBodyBytes = 0;
  std::stop_token stop;
  bool closed = false;
};

namespace {

// libcurl calls this often during a transfer (about once a second while
// idle); a non-zero answer aborts it.
struct ProgressContext {
  const std::stop_token* stop;
  const std::function<void(std::uint64_t, std::uint64_t)>* onDownload;
};

int onProgress(void* context, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t,
               curl_off_t) {
  const auto* progress = static_cast<const ProgressContext*>(context);
  if (progress->stop->stop_requested()) return 1;
  if (*progress->onDownload && downloaded > 0) {
    (*progress->onDownload)(static_cast<std::uint64_t>(downloaded),
                            static_cast<std::uint64_t>(std::max<curl_off_t>(downloadTotal, 0)));
  }
  return 0;
}

}  // namespace

CurlHttpClient::CurlHttpClient(std::size_t maxBodyBytes, std::stop_token stop,
                               std::shared_ptr<ConnectionPool> pool)
    : impl_(std::make_unique<Impl>()) {
  impl_->stop = std::move(stop);
  impl_->pool = std::move(pool);
  // Needed with a pool too, since send() may then have to create a handle itself.
  ensureCurlGlobalInit();
  if (!impl_->pool) {
    impl_->curl.reset(curl_easy_init());
    if (!impl_->curl) throw std::runtime_error("libcurl could not create a handle");
  }
  impl_->maxBodyBytes = maxBodyBytes;
}

CurlHttpClient::~CurlHttpClient() = default;

void CurlHttpClient::close() {
  // A pooled client owns no handle, so the flag is what makes send() refuse. Handles in the pool
  // stay open for other clients.
  impl_->closed = true;
  impl_->curl.reset();
}

Response CurlHttpClient::send(const Request& request) {
  if (impl_->closed) throw std::logic_error("HTTP client used after close()");
  const auto parsed = parseUrl(request.url);
  // parseUrl lets ldap and other schemes through; isHttpUrl turns them away before a handle is
  // touched.
  if (!parsed || !isHttpUrl(request.url)) {
    throw UnsupportedUrlError("Unsupported or malformed URL (only http and https are fetched): " +
                              request.url);
  }

  if (impl_->stop.stop_requested()) {
    throw TransportError("HTTP request to " + request.url + " not sent: the signing was abandoned",
                         false);
  }
  // A pooled handle is borrowed for this exchange only and given back on every
  // path, its options dropped (they point into this frame) and its connection
  // kept.
  struct Borrowed {
    ConnectionPool* pool = nullptr;
    std::string origin;
    UniqueHandle<CURL> curl;
    ~Borrowed() {
      // The handle is null when take() found none and curl_easy_init failed; then there is nothing
      // to give back.
      if (pool == nullptr || !curl) return;
      curl_easy_reset(curl.get());
      pool->impl_->give(std::move(origin), std::move(curl));
    }
  } borrowed;
  CURL* curl = impl_->curl.get();
  if (impl_->pool) {
    borrowed.pool = impl_->pool.get();
    // The port is left out, so two ports of one host share an origin. libcurl still compares ports
    // before it reuses a connection.
    borrowed.origin = parsed->scheme + "://" + parsed->host;
    borrowed.curl = impl_->pool->impl_->take(borrowed.origin);
    if (!borrowed.curl) borrowed.curl.reset(curl_easy_init());
    if (!borrowed.curl) throw std::runtime_error("libcurl could not create a handle");
    curl = borrowed.curl.get();
  }
  curl_easy_reset(curl);  // keeps the connection cache, drops the previous request's options
  ProgressContext progress{&impl_->stop, &request.onDownloadProgress};
  // Without a possible stop or a listener the callback stays uninstalled. libcurl calls it only
  // once CURLOPT_NOPROGRESS is 0.
  if (impl_->stop.stop_possible() || request.onDownloadProgress) {
    setOption(curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
    setOption(curl, CURLOPT_XFERINFODATA, static_cast<void*>(&progress));
    setOption(curl, CURLOPT_NOPROGRESS, 0L);
  }
  Exchange exchange;
  exchange.maxBodyBytes = impl_->maxBodyBytes;
  char errorText[CURL_ERROR_SIZE] = {0};

  setOption(curl, CURLOPT_URL, request.url.c_str());
  setOption(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Limits redirect targets only: a plain http request.url is still fetched.
  setOption(curl, CURLOPT_REDIR_PROTOCOLS_STR, request.httpsRedirectsOnly ? "https" : "http,https");
  setOption(curl, CURLOPT_FOLLOWLOCATION, 1L);
  setOption(curl, CURLOPT_MAXREDIRS, 5L);
  // Keeps libcurl from using signals for time-outs, which does not work with several threads.
  setOption(curl, CURLOPT_NOSIGNAL, 1L);
  setOption(curl, CURLOPT_USERAGENT, "VelmoraPdfSigner/1");
  setOption(curl, CURLOPT_ERRORBUFFER, errorText);
  // libcurl keeps the pointer; it must not outlive this call's stack frame.
  struct ErrorBufferRelease {
    CURL* curl;
    ~ErrorBufferRelease() { curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr); }
  } errorBufferRelease{curl};
  setOption(curl, CURLOPT_WRITEFUNCTION, &onBody);
  setOption(curl, CURLOPT_WRITEDATA, &exchange);
  setOption(curl, CURLOPT_HEADERFUNCTION, &onHeader);
  setOption(curl, CURLOPT_HEADERDATA, &exchange);
  if (request.timeout) {
    setOption(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));
  }

  UniqueHandle<curl_slist> headerList;
  auto addHeader = [&](const std::string& line) {
    // The append returns the head of the list, from the second line on the same pointer as before.
    // So the old owner lets go before reset(), which would otherwise free the list it has just
    // taken. When the append fails, headerList still owns the old list.
    curl_slist* grown = curl_slist_append(headerList.get(), line.c_str());
    if (grown == nullptr) throw std::bad_alloc();
    (void)headerList.release();
    headerList.reset(grown);
  };
  // libcurl would add "Accept: */*" on its own; services get only what the
  // caller asks for.
  bool acceptGiven = false;
  for (const auto& [name, value] : request.headers) {
    if (strcasecmp(name.c_str(), "Accept") == 0) acceptGiven = true;
    // A line break would end the header early and start another, and a colon would cut the name
    // short. Colons in a value are fine.
    if (name.find_first_of(":\r\n") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos) {
      throw std::invalid_argument("HTTP header with a line break or colon in its name: " + name);
    }
    addHeader(name + ": " + value);
  }
  // A name with nothing after the colon tells libcurl to leave that header out.
  if (!acceptGiven) addHeader("Accept:");
  if (request.method == Request::Method::post) {
    addHeader("Expect:");  // no 100-continue round trip for our small bodies
    setOption(curl, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying, so request.body must stay unchanged until the
    // transfer ends. The explicit size lets the body hold zero bytes.
    setOption(curl, CURLOPT_POSTFIELDS, request.body.data());
    setOption(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  // The list is not copied either; headerList lives until send() returns.
  if (headerList) setOption(curl, CURLOPT_HTTPHEADER, headerList.get());

  const auto started = std::chrono::steady_clock::now();
  const CURLcode code = curl_easy_perform(curl);
  exchangeNanoseconds() += std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now() - started)
                               .count();
  // Only failed transfers get here: a 404 or 503 is an ordinary response. The specific causes are
  // tested first, since the last throw would report them as plain failures, and only a time-out
  // sets timedOut.
  if (code != CURLE_OK) {
    const std::string detail = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
    if (code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT) {
      throw UnsupportedUrlError("Refused URL (only http and https are fetched): " + detail);
    }
    if (code == CURLE_ABORTED_BY_CALLBACK) {
      throw TransportError("HTTP request to " + request.url + " abandoned", false);
    }
    if (exchange.bodyTooLarge) {
      throw TransportError("Response body larger than " + std::to_string(impl_->maxBodyBytes) +
                               " bytes from " + request.url,
                           false);
    }
    throw TransportError("HTTP request to " + request.url + " failed: " + detail,
                         code == CURLE_OPERATION_TIMEDOUT);
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &exchange.response.statusCode);
  return std::move(exchange.response);
}

std::unique_ptr<HttpClient> makeHttpClient(std::stop_token stop,
                                           std::shared_ptr<ConnectionPool> pool) {
  return std::make_unique<CurlHttpClient>(CurlHttpClient::kDefaultMaxBodyBytes, std::move(stop),
                                          std::move(pool));
}

std::chrono::nanoseconds totalExchangeTime() {
  return std::chrono::nanoseconds(exchangeNanoseconds().load());
}

}  // namespace velmora::http
