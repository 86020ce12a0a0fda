#pragma once

// RFC 3161 time-stamp tokens for SHA-256 digests. The request is built by hand
// in DER; the reply is read as far as the engine needs (status and token), and a
// granted token is returned only when it answers our request (imprint, nonce,
// signature, time-stamping certificate, time; see timestamp_token_check.hpp).

#include "bytes/bytes.hpp"
#include "http/http_client.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::sigcard {

// RFC 3161 PKIStatus.
enum class TsaStatus {
  granted = 0,
  grantedWithMods = 1,
  rejection = 2,
  waiting = 3,
  revocationWarning = 4,
  revocationNotification = 5,
};

// The status with that integer value; `rejection` for any other integer.
TsaStatus tsaStatusFromValue(std::int64_t value);
// "TsaStatus.granted" ...
std::string_view toString(TsaStatus status);

// The reply could not be decoded at all (empty, not DER). Not retried.
class TsaFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The reply is DER but not shaped like a TimeStampResp. Passed through unchanged.
class TsaStructureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TimeStampRequest {
 public:
  // ArgumentError "Invalid hash length: expected 32, got N" for another length.
  static TimeStampRequest create(BytesView sha256Digest);
  // With a given nonce, for known-answer tests.
  static TimeStampRequest createWithNonce(BytesView sha256Digest, std::uint64_t nonce);

  Bytes toDer() const;
  const Bytes& hashedMessage() const { return hashedMessage_; }
  std::uint64_t nonce() const { return nonce_; }

 private:
  TimeStampRequest(Bytes hashedMessage, std::uint64_t nonce)
      : hashedMessage_(std::move(hashedMessage)), nonce_(nonce) {}
  Bytes hashedMessage_;
  std::uint64_t nonce_;
};

class TimeStampResponse {
 public:
  // TsaFormatError for an empty or undecodable body; TsaStructureError for DER
  // of another shape.
  static TimeStampResponse fromDer(BytesView der);

  TsaStatus status() const { return status_; }
  // The complete DER of the timeStampToken (a CMS ContentInfo), when granted.
  const std::optional<Bytes>& timeStampToken() const { return token_; }
  bool isSuccess() const {
    return (status_ == TsaStatus::granted || status_ == TsaStatus::grantedWithMods) &&
           token_.has_value();
  }

 private:
  TimeStampResponse(TsaStatus status, std::optional<Bytes> token)
      : status_(status), token_(std::move(token)) {}
  TsaStatus status_;
  std::optional<Bytes> token_;
};

// The clocks, the waits and the jitter of the retry loop; tests replace them.
struct TsaRetryTiming {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<double()> uniform01;  // jitter, in [0, 1)
  // The time a token's genTime is compared with.
  std::function<std::chrono::system_clock::time_point()> wallClock = [] {
    return std::chrono::system_clock::now();
  };
  // True for system()'s real sleep, which a signing that can be stopped
  // replaces with a wait the stop ends.
  bool systemSleep = false;

  static TsaRetryTiming system();
};

class TsaClient {
 public:
  static constexpr int kMaxAttempts = 3;
  static constexpr std::chrono::seconds kBudget{30};

  explicit TsaClient(std::string tsaUrl, std::unique_ptr<http::HttpClient> http = nullptr,
                     TsaRetryTiming timing = TsaRetryTiming::system());

  ~TsaClient() { dispose(); }
  TsaClient(TsaClient&&) = default;
  TsaClient& operator=(TsaClient&&) = default;

  // A response whatever its status; a granted one carries a verified token.
  // ArgumentError for a digest that is not 32 bytes (nothing is sent);
  // TsaUnavailableException when the service cannot be used: unreachable,
  // failing, answering with something that is not a TimeStampResp, or with a
  // token that does not verify. The whole exchange, retries included, stays
  // within kBudget. Any other error passes through.
  TimeStampResponse getTimestamp(BytesView sha256Digest);
  // Closes the HTTP client; called again by the destructor, which is harmless.
  void dispose();

  const std::string& tsaUrl() const { return tsaUrl_; }

 private:
  Bytes sendRequest(const Bytes& request, std::chrono::milliseconds timeout);

  std::string tsaUrl_;
  std::unique_ptr<http::HttpClient> http_;
  TsaRetryTiming timing_;
};

}  // namespace velmora::sigcard
