/*
 * Obtains an RFC 3161 time-stamp token for a SHA-256 digest from a TSA over HTTP.
 * TsaClient::getTimestamp builds one TimeStampRequest, posts its DER up to kMaxAttempts times,
 * decodes the body with TimeStampResponse::fromDer and passes a granted token to
 * checkTimeStampToken together with the request's digest and nonce. Transport failures and
 * rejected tokens are retried, while a body that cannot be parsed ends the call at once. Waits and
 * exchanges share one time budget, measured through the replaceable functions of TsaRetryTiming.
 */
#include "trust/tsa_client.hpp"

#include "asn1/der.hpp"
#include "exceptions/sig_card_exception.hpp"
#include "exceptions/usage_errors.hpp"
#include "models/signing_config.hpp"
#include "trust/engine_log.hpp"
#include "trust/timestamp_token_check.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>

namespace velmora::sigcard {

using enginelog::info;
using enginelog::warn;
namespace {

constexpr std::size_t kDigestLength = 32;

// The SHA-256 AlgorithmIdentifier with its explicit NULL parameter.
const Bytes& sha256AlgorithmIdentifier() {
  // Encoded once, on first use; the static lifetime is what makes returning a reference valid.
  static const Bytes der =
      asn1::encodeSequence({asn1::encodeOid("2.16.840.1.101.3.4.2.1"), asn1::encodeNull()});
  return der;
}

// A uniform integer in [0, 2^30) from the operating system's secure generator.
std::uint64_t secureRandom30Bits() {
  std::uint32_t value = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof(value)) != 1) {
    throw std::runtime_error("secure random generator failed");
  }
  return value & 0x3FFF'FFFFu;
}

}  // namespace

// The range test comes before the cast so that the result is a named enumerator: 5 becomes
// revocationNotification, while 6 and -1 become rejection. An unknown status can therefore never
// count as granted.
TsaStatus tsaStatusFromValue(std::int64_t value) {
  if (value >= 0 && value <= 5) return static_cast<TsaStatus>(value);
  return TsaStatus::rejection;
}

std::string_view toString(TsaStatus status) {
  switch (status) {
    case TsaStatus::granted:
      return "TsaStatus.granted";
    case TsaStatus::grantedWithMods:
      return "TsaStatus.grantedWithMods";
    case TsaStatus::rejection:
      return "TsaStatus.rejection";
    case TsaStatus::waiting:
      return "TsaStatus.waiting";
    case TsaStatus::revocationWarning:
      return "TsaStatus.revocationWarning";
    case TsaStatus::revocationNotification:
      return "TsaStatus.revocationNotification";
  }
  return "TsaStatus.rejection";
}

TimeStampRequest TimeStampRequest::create(BytesView sha256Digest) {
  // Tested before any random bytes are drawn, so a wrong length is reported as such even if the
  // generator would fail.
  if (sha256Digest.size() != kDigestLength) {
    return createWithNonce(sha256Digest, 0);  // throws the length error
  }
  // Bits 30, 31, 62 and 63 stay zero: the nonce is below 2^62.
  const std::uint64_t nonce = (secureRandom30Bits() << 32) | secureRandom30Bits();
  return createWithNonce(sha256Digest, nonce);
}

TimeStampRequest TimeStampRequest::createWithNonce(BytesView sha256Digest, std::uint64_t nonce) {
  if (sha256Digest.size() != kDigestLength) {
    throw ArgumentError("Invalid hash length: expected " + std::to_string(kDigestLength) +
                        ", got " + std::to_string(sha256Digest.size()));
  }
  // The digest is copied because the caller's view may end before the request does; getTimestamp
  // needs it again for the token check.
  return TimeStampRequest(Bytes(sha256Digest.begin(), sha256Digest.end()), nonce);
}

Bytes TimeStampRequest::toDer() const {
  const Bytes imprint =
      asn1::encodeSequence({sha256AlgorithmIdentifier(), asn1::encodeOctetString(hashedMessage_)});
  // The order is fixed by TimeStampReq: version 1, imprint, nonce, certReq. A nonce from create()
  // is below 2^62, so the signed cast leaves it positive. The final TRUE is certReq, which asks
  // the TSA to include its signing certificate in the token.
  return asn1::encodeSequence({asn1::encodeInt64(1), imprint,
                               asn1::encodeInt64(static_cast<std::int64_t>(nonce_)),
                               asn1::encodeBoolean(true)});
}

TimeStampResponse TimeStampResponse::fromDer(BytesView der) {
  if (der.empty()) throw TsaFormatError("Empty TSA response");
  // Only MalformedEncoding is translated below. The TsaStructureError throws inside this block
  // leave it unchanged, so callers can tell undecodable bytes from DER of the wrong shape.
  try {
    const asn1::DerElement response = asn1::readElement(der);
    if (response.tag != asn1::tag::kSequence) {
      throw TsaStructureError("TimeStampResp is not a SEQUENCE");
    }
    const auto items = response.children();
    if (items.empty() || items[0].tag != asn1::tag::kSequence) {
      throw TsaStructureError("TimeStampResp has no PKIStatusInfo");
    }
    const auto statusInfo = items[0].children();
    if (statusInfo.empty() || statusInfo[0].tag != asn1::tag::kInteger) {
      throw TsaStructureError("PKIStatusInfo has no status INTEGER");
    }
    const TsaStatus status = tsaStatusFromValue(asn1::decodeInt64(statusInfo[0].content));
    // The elements after the status are optional, so the second may be failInfo, a BIT STRING,
    // instead of the free text; the tag decides. An empty text sequence is accepted, and only its
    // first element is examined.
    if (statusInfo.size() > 1 && statusInfo[1].tag == asn1::tag::kSequence) {
      const auto freeText = statusInfo[1].children();
      if (!freeText.empty() && freeText[0].tag != asn1::tag::kUtf8String) {
        throw TsaStructureError("PKIFreeText element is not a UTF8String");
      }
    }
    std::optional<Bytes> token;
    // Without a granting status a second item is ignored. A granting status without a second item
    // leaves the token empty, and isSuccess() is then false.
    if ((status == TsaStatus::granted || status == TsaStatus::grantedWithMods) &&
        items.size() >= 2) {
      token = Bytes(items[1].encoded.begin(), items[1].encoded.end());
    }
    return TimeStampResponse(status, std::move(token));
  } catch (const asn1::MalformedEncoding& error) {
    throw TsaFormatError(std::string("Failed to parse TSA response: ") + error.what());
  }
}

TsaRetryTiming TsaRetryTiming::system() {
  // The generator is held by shared_ptr so that copies of the std::function advance one common
  // state instead of repeating the same jitter. It serves the jitter only; nonces come from
  // RAND_bytes.
  auto generator = std::make_shared<std::mt19937_64>(std::random_device{}());
  TsaRetryTiming timing{
      [] { return std::chrono::steady_clock::now(); },
      [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); },
      [generator] { return std::uniform_real_distribution<double>(0.0, 1.0)(*generator); },
  };
  timing.systemSleep = true;
  return timing;
}

TsaClient::TsaClient(std::string tsaUrl, std::unique_ptr<http::HttpClient> http,
                     TsaRetryTiming timing)
    : tsaUrl_(std::move(tsaUrl)),
      http_(http ? std::move(http) : http::makeHttpClient()),
      timing_(std::move(timing)) {}

void TsaClient::dispose() {
  // A moved-from client holds a null pointer, and its destructor still comes through here.
  if (http_) http_->close();
}

Bytes TsaClient::sendRequest(const Bytes& request, std::chrono::milliseconds timeout) {
  const http::Response response = http_->post(
      tsaUrl_, request,
      {{"Content-Type", "application/timestamp-query"}, {"Accept", "application/timestamp-reply"}},
      timeout);
  // Any status but 200 becomes a TransportError, so getTimestamp retries it just like a failed
  // connection.
  if (response.statusCode != 200) {
    throw http::TransportError(
        "HTTP " + std::to_string(response.statusCode) + ": " + response.reasonPhrase, false);
  }
  return response.body;
}

TimeStampResponse TsaClient::getTimestamp(BytesView sha256Digest) {
  // One request serves all attempts, so a retry repeats the same nonce and a reply to any attempt
  // is checked against the same values.
  const TimeStampRequest request = TimeStampRequest::create(sha256Digest);
  const Bytes requestDer = request.toDer();
  const auto start = timing_.now();
  const auto budget = std::chrono::duration_cast<std::chrono::milliseconds>(kBudget);
  auto spent = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(timing_.now() - start);
  };
  std::optional<TsaUnavailableException> lastFailure;

  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    if (attempt > 1) {
      // Attempts after the first follow a failure, so lastFailure is set here.
      if (std::chrono::duration_cast<std::chrono::seconds>(spent()) >= kBudget) throw *lastFailure;
      // The base wait doubles: 1000 ms before attempt 2 and 2000 ms before attempt 3. The jitter
      // moves it by up to a fifth either way, so uniform01() of 0 gives 800 ms, 0.5 gives 1000 ms
      // and values near 1 approach 1200 ms.
      const double base = 1000.0 * std::pow(2.0, attempt - 2);
      const double jitter = std::trunc(base * 0.2 * (2.0 * timing_.uniform01() - 1.0));
      const auto wait =
          std::chrono::milliseconds(static_cast<std::int64_t>(std::max(100.0, base + jitter)));
      // A retry that could not even start within the budget is not made.
      if (spent() + wait >= budget) throw *lastFailure;
      timing_.sleep(wait);
    }
    // Each exchange gets what is left of the budget, so a slow failure followed
    // by a retry never stretches one timestamp beyond it.
    const auto remaining = budget - spent();
    // Still needed after the check above, because a sleep may last longer than asked: 30010 ms
    // spent leaves -10 ms, which must not reach the HTTP client as a timeout.
    if (remaining <= std::chrono::milliseconds::zero()) {
      if (lastFailure) throw *lastFailure;
      throw TsaUnavailableException(SigningConfig::defaultTsaUrl(),
                                    "the time budget was spent before the request");
    }
    Bytes body;
    try {
      body = sendRequest(requestDer, remaining);
    } catch (const http::TransportError& error) {
      lastFailure.emplace(SigningConfig::defaultTsaUrl(), error.what());
      continue;
    } catch (const http::UnsupportedUrlError& error) {
      // The configuration only lets http and https through, so this is a
      // redirect elsewhere: the service is as unusable as an unreachable one.
      lastFailure.emplace(SigningConfig::defaultTsaUrl(), error.what());
      continue;
    }
    // These throws happen outside the try around sendRequest, so they leave the loop without a
    // retry. The lambda also lets response be initialised in one step, as its type has no default
    // constructor.
    TimeStampResponse response = [&] {
      try {
        return TimeStampResponse::fromDer(body);
      } catch (const TsaFormatError& error) {
        throw TsaUnavailableException(SigningConfig::defaultTsaUrl(), error.what());
      } catch (const TsaStructureError& error) {
        // An HTML page or any other DER that is not a TimeStampResp: the
        // service is not usable, which lowers the level and ends nothing.
        throw TsaUnavailableException(SigningConfig::defaultTsaUrl(),
                                      std::string("Failed to parse TSA response: ") + error.what());
      }
    }();
    // A reply without success, such as a rejection or waiting, skips the token check and goes back
    // to the caller without a retry.
    if (response.isSuccess()) {
      const auto problem =
          checkTimeStampToken(*response.timeStampToken(),
                              {request.hashedMessage(), request.nonce(), timing_.wallClock()});
      if (problem) {
        enginelog::warn("TSA: token rejected: " + *problem);
        lastFailure.emplace(SigningConfig::defaultTsaUrl(), "token rejected: " + *problem);
        continue;
      }
    }
    return response;
  }
  // Reached when the last attempt ended in a continue, and each continue is preceded by setting
  // lastFailure, so the dereference is valid.
  throw *lastFailure;
}

}  // namespace velmora::sigcard
