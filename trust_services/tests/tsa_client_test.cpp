/*
 * Checks how time-stamp requests are encoded, how replies are decoded, and how the client retries,
 * gives up and reports failure. The plain tests work on DER bytes alone, while the fixture tests
 * run the client over HTTP against the lab's TSA endpoint or an address that refuses connections.
 * A fault is set on the lab before the call it should affect, and the requests the lab recorded
 * are read afterwards. Time is simulated: the client's timing hooks and the HTTP wrapper share one
 * clock object with the test, so waits are recorded instead of slept through.
 */
#include "trust/tsa_client.hpp"

#include "lab_test.hpp"

#include "asn1/der.hpp"
#include "exceptions/sig_card_exception.hpp"
#include "exceptions/usage_errors.hpp"
#include "testing/trust_services_lab.hpp"
#include "trust/external_signer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velmora::sigcard {
namespace {

using namespace std::chrono_literals;
using testing::Endpoint;
using testing::Fault;

// A clock that only moves when the client sleeps (or a test pushes it).
struct FakeTime {
  std::chrono::steady_clock::time_point now{};
  // Each delay the client asked for, in order; the retry tests compare this list exactly.
  std::vector<std::chrono::milliseconds> sleeps;
  // Simulated duration of one exchange. At zero only sleeps move the clock, so a test of the time
  // budget must raise it.
  std::chrono::milliseconds advancePerRequest{0};

  // The hooks for now, sleep and jitter. The first two capture `this`, so the object must stay in
  // place and outlive any client that uses them. The default jitter of 0.5 is the midpoint, which
  // leaves the base delays unchanged.
  TsaRetryTiming timing(double jitter = 0.5) {
    return {[this] { return now; },
            [this](std::chrono::milliseconds d) {
              sleeps.push_back(d);
              now += d;
            },
            [jitter] { return jitter; }};
  }
};

// An HTTP client that moves the fake clock forward with each exchange.
class ClockedHttp final : public http::HttpClient {
 public:
  explicit ClockedHttp(FakeTime& time) : time_(time) {}
  // The clock moves before the real exchange, so an exchange that ends in an exception has still
  // used up its time.
  http::Response send(const http::Request& request) override {
    time_.now += time_.advancePerRequest;
    return real_.send(request);
  }
  void close() override { real_.close(); }

 private:
  FakeTime& time_;
  http::CurlHttpClient real_;
};

const Bytes kDigest = calculateSha256(bytesOf("document byte ranges"));

class TsaClientTest : public test::LabTest {
 protected:
  // An empty URL stands for the lab's own endpoint. Each call builds a new client with its own
  // HTTP client, but all of them share `time_`, so the sleeps of several clients in one test add
  // up in one list.
  TsaClient client(std::string url = "") {
    return TsaClient(url.empty() ? lab_.tsaUrl() : url, std::make_unique<ClockedHttp>(time_),
                     time_.timing());
  }

  // GoogleTest builds a new fixture for each test, so the clock and the list of sleeps start
  // afresh every time.
  FakeTime time_;
};

TEST(TimeStampRequest, FixedPrefixDigestNonceAndCertReq) {
  struct Case {
    std::uint64_t nonce;
    const char* nonceDer;
  };
  // The nonces sit on the edges of DER's signed INTEGER: 0 still needs one content byte, 0x7F is
  // the largest value that fits in one, 0x80 needs a leading 00 to stay positive, and 2^62 - 1
  // fills eight bytes.
  const Case cases[] = {{0, "020100"},
                        {0x7F, "02017F"},
                        {0x80, "02020080"},
                        {(std::uint64_t{1} << 62) - 1, "02083FFFFFFFFFFFFFFF"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nonceDer);
    const Bytes der = TimeStampRequest::createWithNonce(kDigest, c.nonce).toDer();
    const std::size_t nonceLength = fromHex(c.nonceDer)->size();
    // Without the nonce the request has 59 bytes: 2 for the outer header, 3 for the version, 51
    // for the message imprint and 3 for certReq. The nonce adds 3 to 10, which gives the range 62
    // to 69 checked next.
    ASSERT_EQ(der.size(), 59 + nonceLength);
    EXPECT_GE(der.size(), 62u);
    EXPECT_LE(der.size(), 69u);
    const std::string hex = toHexUpper(der);
    // The first 24 bytes (48 hex digits) are fixed except for the second, the outer length, which
    // is the total size less the two header bytes: 60 for a request of 62 bytes.
    EXPECT_EQ(hex.substr(0, 48), "30" +
                                     toHexUpper(Bytes{static_cast<std::uint8_t>(der.size() - 2)}) +
                                     "020101303130"
                                     "0D060960864801650304020105000420");
    EXPECT_EQ(hex.substr(48, 64), toHexUpper(kDigest));
    // The digest ends at hex digit 48 + 64 = 112, so the rest must be exactly the nonce and then
    // certReq as BOOLEAN TRUE.
    EXPECT_EQ(hex.substr(112), std::string(c.nonceDer) + "0101FF");
  }
}

TEST(TimeStampRequest, RandomNoncesStayBelowTwoToTheSixtyTwoWithBits30And31Clear) {
  std::set<std::uint64_t> seen;
  for (int i = 0; i < 200; ++i) {
    const auto request = TimeStampRequest::create(kDigest);
    EXPECT_LT(request.nonce(), std::uint64_t{1} << 62);
    EXPECT_EQ(request.nonce() & 0xC000'0000u, 0u);
    seen.insert(request.nonce());
  }
  // Allows a few repeats among the 200 draws, yet fails for a generator that is stuck or has a
  // small range.
  EXPECT_GT(seen.size(), 195u);
  const Bytes a = TimeStampRequest::create(kDigest).toDer();
  const Bytes b = TimeStampRequest::create(kDigest).toDer();
  // Version and message imprint are the same; the outer length before them
  // follows the nonce's encoded length, which varies with its value.
  EXPECT_TRUE(std::equal(a.begin() + 2, a.begin() + 56, b.begin() + 2));
}

TEST(TimeStampRequest, WrongDigestLengthIsRefused) {
  for (std::size_t length : {31u, 33u, 0u}) {
    try {
      TimeStampRequest::create(Bytes(length, 1));
      // ADD_FAILURE does not leave the test, so the remaining lengths are still tried.
      ADD_FAILURE() << length;
    } catch (const ArgumentError& error) {
      EXPECT_STREQ(error.what(),
                   ("Invalid hash length: expected 32, got " + std::to_string(length)).c_str());
    }
  }
}

TEST(TimeStampResponse, StatusTokenAndShapeRules) {
  // Builds a reply that holds only a status: an outer SEQUENCE around a status SEQUENCE with one
  // INTEGER, and no token after it.
  const auto statusOnly = [](int status) {
    return asn1::encodeSequence({asn1::encodeSequence({asn1::encodeInt64(status)})});
  };
  const Bytes token = asn1::encodeSequence({asn1::encodeOid("1.2.840.113549.1.7.2")});
  const auto granted = TimeStampResponse::fromDer(
      asn1::encodeSequence({asn1::encodeSequence({asn1::encodeInt64(0)}), token}));
  EXPECT_TRUE(granted.isSuccess());
  EXPECT_EQ(granted.timeStampToken(), token);

  // Success needs both a granting status and a token, so status 0 alone does not count.
  EXPECT_FALSE(TimeStampResponse::fromDer(statusOnly(0)).isSuccess());
  // Values without a status of their own, here 9 and -1, are read as a rejection and do not throw.
  EXPECT_EQ(TimeStampResponse::fromDer(statusOnly(9)).status(), TsaStatus::rejection);
  EXPECT_EQ(tsaStatusFromValue(-1), TsaStatus::rejection);
  EXPECT_EQ(tsaStatusFromValue(3), TsaStatus::waiting);
  EXPECT_EQ(toString(TsaStatus::grantedWithMods), "TsaStatus.grantedWithMods");
  // A rejection with a token-like element still has no token.
  EXPECT_FALSE(TimeStampResponse::fromDer(
                   asn1::encodeSequence({asn1::encodeSequence({asn1::encodeInt64(2)}), token}))
                   .timeStampToken());
  // statusString must start with a UTF8String.
  const Bytes utf8 = asn1::encodeSequence({asn1::encodeSequence(
      {asn1::encodeInt64(2), asn1::encodeSequence({asn1::encodeString(0x0C, "bad request")})})});
  EXPECT_EQ(TimeStampResponse::fromDer(utf8).status(), TsaStatus::rejection);
  const Bytes ia5 = asn1::encodeSequence({asn1::encodeSequence(
      {asn1::encodeInt64(2), asn1::encodeSequence({asn1::encodeString(0x16, "bad request")})})});
  EXPECT_THROW(TimeStampResponse::fromDer(ia5), TsaStructureError);
  // Readable DER of the wrong shape gives TsaStructureError: here a bare INTEGER, then a SEQUENCE
  // without a status. Bytes that cannot be read as DER give TsaFormatError, as the cases below
  // show.
  EXPECT_THROW(TimeStampResponse::fromDer(asn1::encodeInt64(0)), TsaStructureError);
  EXPECT_THROW(TimeStampResponse::fromDer(asn1::encodeSequence({})), TsaStructureError);

  try {
    TimeStampResponse::fromDer({});
    FAIL();
  } catch (const TsaFormatError& error) {
    EXPECT_STREQ(error.what(), "Empty TSA response");
  }
  try {
    // 0x82 announces two length bytes but only one follows, so the reader fails inside the header.
    TimeStampResponse::fromDer(Bytes{0x30, 0x82, 0x01});
    FAIL();
  } catch (const TsaFormatError& error) {
    EXPECT_TRUE(std::string(error.what()).starts_with("Failed to parse TSA response: "));
  }
}

TEST_F(TsaClientTest, GrantedTokenFromTheLabWithTheRequestHeaders) {
  auto tsa = client();
  const TimeStampResponse response = tsa.getTimestamp(kDigest);
  tsa.dispose();
  EXPECT_TRUE(response.isSuccess());
  EXPECT_EQ(response.status(), TsaStatus::granted);
  const auto requests = lab_.requests(Endpoint::tsa);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/timestamp-query");
  EXPECT_EQ(requests[0].header("Accept"), "application/timestamp-reply");
  // The token is a CMS ContentInfo (SEQUENCE starting with id-signedData).
  const auto content = asn1::readElement(*response.timeStampToken()).children();
  EXPECT_EQ(asn1::decodeOid(content.at(0).content), "1.2.840.113549.1.7.2");
  EXPECT_TRUE(time_.sleeps.empty());
}

TEST_F(TsaClientTest, TransientFailuresAreRetriedWithTheSameBytes) {
  // Only the first two requests fail, so the third attempt, the last one the client makes, gets
  // the token.
  lab_.setFault(Endpoint::tsa, {.count = 2, .httpStatus = 500});
  auto tsa = client();
  EXPECT_TRUE(tsa.getTimestamp(kDigest).isSuccess());
  const auto requests = lab_.requests(Endpoint::tsa);
  ASSERT_EQ(requests.size(), 3u);
  // Equal bodies show that the nonce is drawn once per call and not once per attempt.
  EXPECT_EQ(requests[0].body, requests[1].body);
  EXPECT_EQ(requests[1].body, requests[2].body);
  // jitter 0.5 gives u = 0.5, so no jitter: exactly the bases.
  EXPECT_EQ(time_.sleeps, (std::vector<std::chrono::milliseconds>{1000ms, 2000ms}));
}

TEST_F(TsaClientTest, ThreeServiceUnavailableRepliesGiveTsaUnavailable) {
  lab_.setFault(Endpoint::tsa, {.httpStatus = 503});
  // Built by hand because client() fixes the jitter at 0.5, while this test needs the lower end.
  auto tsa = TsaClient(lab_.tsaUrl(), std::make_unique<ClockedHttp>(time_), time_.timing(0.0));
  try {
    tsa.getTimestamp(kDigest);
    FAIL();
  } catch (const TsaUnavailableException& error) {
    EXPECT_EQ(error.message(),
              "TSA server unavailable: " + lab_.tsaUrl() + " (HTTP 503: Service Unavailable)");
  }
  EXPECT_EQ(lab_.requests(Endpoint::tsa).size(), 3u);
  // u = 0 gives the lower ends of the jitter ranges: 800 ms and 1600 ms.
  EXPECT_EQ(time_.sleeps, (std::vector<std::chrono::milliseconds>{800ms, 1600ms}));
}

TEST_F(TsaClientTest, BudgetSpentStopsBeforeTheNextAttempt) {
  lab_.setFault(Endpoint::tsa, {.httpStatus = 503});
  // One exchange of 30 s leaves no room for another attempt. The client must notice this before it
  // waits, hence one request and no sleep at all.
  time_.advancePerRequest = 30s;
  auto tsa = client();
  EXPECT_THROW(tsa.getTimestamp(kDigest), TsaUnavailableException);
  EXPECT_EQ(lab_.requests(Endpoint::tsa).size(), 1u);
  EXPECT_TRUE(time_.sleeps.empty());
}

TEST_F(TsaClientTest, RepliesAreReturnedAtOnceWhateverTheirStatus) {
  struct Case {
    Fault fault;
    TsaStatus status;
  };
  // The last case is granted but has no token, so `status` and isSuccess() disagree on purpose. A
  // waiting reply is not polled again either.
  const Case cases[] = {{{.tsaStatus = 2}, TsaStatus::rejection},
                        {{.tsaStatus = 3}, TsaStatus::waiting},
                        {{.tsaGrantedWithoutToken = true}, TsaStatus::granted}};
  for (const Case& c : cases) {
    SCOPED_TRACE(toString(c.status));
    // The lab keeps its requests across the loop, so without this the count of one would fail from
    // the second case on.
    lab_.clearRequests();
    lab_.setFault(Endpoint::tsa, c.fault);
    auto tsa = client();
    const auto response = tsa.getTimestamp(kDigest);
    EXPECT_EQ(response.status(), c.status);
    EXPECT_FALSE(response.isSuccess());
    EXPECT_EQ(lab_.requests(Endpoint::tsa).size(), 1u);
  }
}

TEST_F(TsaClientTest, RepliesThatAreNotTimeStampRespsEndAtOnceAsUnusable) {
  lab_.setFault(Endpoint::tsa, {.emptyBody = true});
  try {
    client().getTimestamp(kDigest);
    FAIL();
  } catch (const TsaUnavailableException& error) {
    EXPECT_NE(error.message().find("Empty TSA response"), std::string::npos);
  }
  lab_.setFault(Endpoint::tsa, {.malformedDer = true});
  try {
    client().getTimestamp(kDigest);
    FAIL();
  } catch (const TsaUnavailableException& error) {
    EXPECT_NE(error.message().find("(Failed to parse TSA response: "), std::string::npos);
  }
  // DER of another shape, and an HTML page: unusable, never fatal to the signing.
  for (const Bytes& body : {asn1::encodeInt64(0), testing::parseFaultSpec("html").body.value()}) {
    lab_.setFault(Endpoint::tsa, {.body = body});
    try {
      client().getTimestamp(kDigest);
      FAIL();
    } catch (const TsaUnavailableException& error) {
      EXPECT_NE(error.message().find("(Failed to parse TSA response: "), std::string::npos);
    }
  }
  EXPECT_EQ(lab_.requests(Endpoint::tsa).size(), 4u);  // one per call, no retries
  EXPECT_TRUE(time_.sleeps.empty());
}

TEST_F(TsaClientTest, BadDigestFailsBeforeAnyTrafficAndRefusedConnectionsAreRetried) {
  EXPECT_THROW(client().getTimestamp(Bytes(31, 0)), ArgumentError);
  EXPECT_TRUE(lab_.requests().empty());

  // Nothing listens on the discard port of loopback in this sandbox.
  auto tsa = client("http://127.0.0.1:9/tsa");
  try {
    tsa.getTimestamp(kDigest);
    FAIL();
  } catch (const TsaUnavailableException& error) {
    EXPECT_NE(error.message().find("failed"), std::string::npos) << error.message();
  }
  // Two waits mean three attempts: a refused connection uses the same retry path as an HTTP 503.
  EXPECT_EQ(time_.sleeps.size(), 2u);
}

}  // namespace
}  // namespace velmora::sigcard
