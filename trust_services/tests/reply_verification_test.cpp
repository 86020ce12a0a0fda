// Lying trust services, served by the lab: what each client keeps (nothing
// unverified), how coverage and revocation follow from verified replies only,
// and how a time-stamping exchange stays within its budget.

#include "devlog/dev_log.hpp"
#include "exceptions/sig_card_exception.hpp"
#include "testing/trust_services_lab.hpp"
#include "trust/certificate_match.hpp"
#include "trust/crl_client.hpp"
#include "trust/external_signer.hpp"
#include "trust/ocsp_client.hpp"
#include "trust/timestamp_token_check.hpp"
#include "trust/tsa_client.hpp"

#include <gtest/gtest.h>

#include <openssl/cms.h>

namespace velmora::sigcard {
namespace {

using namespace std::chrono_literals;
using testing::Endpoint;
using testing::Fault;
namespace lab = testing::lab;

const Bytes kDigest = calculateSha256(bytesOf("signature value"));

TsaRetryTiming noWaits() {
  return {[] { return std::chrono::steady_clock::now(); }, [](std::chrono::milliseconds) {},
          [] { return 0.5; }};
}

class ReplyVerificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lab_.clearFaults();
    lab_.clearRequests();
  }
  void TearDown() override {
    lab_.setOcspStatus(lab_.pki().get(lab::kSigner).serial(), testing::OcspCertStatus::good);
    lab_.setDelegatedOcspResponder(false);
    lab_.clearFaults();
  }
  const Bytes& der(const char* name) const { return lab_.pki().get(name).der(); }
  std::vector<Bytes> signerChain() const {
    return {der(lab::kSigner), der(lab::kIssuingCa), der(lab::kRootCa)};
  }
  // The reason a TsaClient gives up, or "" when it returns a response.
  std::string tsaFailure(const std::string& url, TsaRetryTiming timing = noWaits()) {
    TsaClient client(url, nullptr, std::move(timing));
    try {
      const auto response = client.getTimestamp(kDigest);
      return response.isSuccess() ? "" : "not granted";
    } catch (const TsaUnavailableException& error) {
      return error.message();
    }
  }

  // What the lab's responder says of the signer today.
  Bytes genuineOcspResponse() {
    OcspClient direct;
    return direct
        .fetchOcspResponse(lab_.pki().ocspUrl(lab::kIssuingCa),
                           *OcspClient::buildOcspRequest(der(lab::kSigner), der(lab::kIssuingCa)))
        .value();
  }

  testing::TrustServicesLab& lab_ = testing::sharedLab();
  devlog::Capture log_;
};

TEST_F(ReplyVerificationTest, TsaTokensThatDoNotAnswerTheRequestAreNeverReturned) {
  struct Case {
    const char* faultText;
    const char* reason;  // empty: the reply is accepted
    std::size_t requests;
  };
  const Case cases[] = {
      {"", "", 1},
      {"tsa-wrong-imprint", "token rejected: the token's message imprint is not the digest sent",
       3},
      {"tsa-wrong-nonce", "token rejected: the token's nonce is not the request's", 3},
      {"tsa-bad-signature", "token rejected: the token's signature does not verify", 3},
      {"malformed", "Failed to parse TSA response", 1},
      {"html", "Failed to parse TSA response", 1},
      {"body", "Failed to parse TSA response", 1},  // five bytes of DER junk, below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faultText);
    lab_.clearFaults();
    lab_.clearRequests();
    if (std::string_view(c.faultText) == "body") {
      lab_.setFault(Endpoint::tsa, {.body = Bytes{0x04, 0x03, 0x01, 0x02, 0x03}});
    } else if (*c.faultText != '\0') {
      lab_.setFault(Endpoint::tsa, testing::parseFaultSpec(c.faultText));
    }
    const std::string failure = tsaFailure(lab_.tsaUrl());
    if (*c.reason == '\0') {
      EXPECT_EQ(failure, "");
    } else {
      EXPECT_NE(failure.find(c.reason), std::string::npos) << failure;
    }
    EXPECT_EQ(lab_.requests(Endpoint::tsa).size(), c.requests);
  }
  EXPECT_TRUE(log_.contains("TSA: token rejected: the token's nonce is not the request's"));
}

UniqueHandle<CMS_ContentInfo> parseToken(BytesView token) {
  const unsigned char* cursor = token.data();
  return UniqueHandle<CMS_ContentInfo>(
      d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(token.size())));
}

Bytes encodeToken(CMS_ContentInfo* cms) {
  unsigned char* der = nullptr;
  const int length = i2d_CMS_ContentInfo(cms, &der);
  Bytes out(der, der + length);
  OPENSSL_free(der);
  return out;
}

// The token's TSTInfo in a new SignedData signed by the lab certificate `name`.
Bytes resignedBy(BytesView token, const char* name) {
  const auto original = parseToken(token);
  ASN1_OCTET_STRING* content = *CMS_get0_content(original.get());
  UniqueHandle<BIO> data(
      BIO_new_mem_buf(ASN1_STRING_get0_data(content), ASN1_STRING_length(content)));
  const auto& signer = testing::sharedLab().pki().get(name);
  UniqueHandle<CMS_ContentInfo> cms(
      CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP));
  CMS_set1_eContentType(cms.get(), OBJ_nid2obj(NID_id_smime_ct_TSTInfo));
  CMS_add1_signer(cms.get(), signer.x509(), signer.key(), EVP_sha256(), CMS_BINARY);
  CMS_final(cms.get(), data.get(), nullptr, CMS_BINARY);
  return encodeToken(cms.get());
}

// The token with the lab certificate `name` added to its (unsigned) certificates.
Bytes withExtraCertificate(BytesView token, const char* name) {
  const auto cms = parseToken(token);
  CMS_add1_cert(cms.get(), testing::sharedLab().pki().get(name).x509());
  return encodeToken(cms.get());
}

TEST_F(ReplyVerificationTest, TsaTokenTimeAndSignerCertificateRules) {
  // A unit under the signer's issuing CA is as good as the lab's own TSA.
  EXPECT_EQ(tsaFailure(lab_.url("/tsa/issuing-ca-tsa")), "");

  // Our clock an hour ahead: the token's time is not near ours.
  TsaRetryTiming skewed = noWaits();
  skewed.wallClock = [] { return std::chrono::system_clock::now() + 1h; };
  EXPECT_NE(tsaFailure(lab_.tsaUrl(), skewed).find("the token's time is not near"),
            std::string::npos);

  // The token's checks by themselves: a genuine token, then the same token
  // against another digest and another nonce.
  const TimeStampRequest request = TimeStampRequest::createWithNonce(kDigest, 77);
  const auto response = TimeStampResponse::fromDer(lab_.timeStampReply(request.toDer()));
  ASSERT_TRUE(response.isSuccess());
  const Bytes& token = *response.timeStampToken();
  const auto now = std::chrono::system_clock::now();
  EXPECT_EQ(checkTimeStampToken(token, {kDigest, 77, now}), std::nullopt);
  EXPECT_TRUE(checkTimeStampToken(token, {calculateSha256(bytesOf("x")), 77, now}));
  EXPECT_TRUE(checkTimeStampToken(token, {kDigest, 78, now}));
  EXPECT_TRUE(checkTimeStampToken(token, {kDigest, std::nullopt, now}));
  // Truncated, or with the stamped imprint or the signature value (the
  // token's last bytes) changed: never accepted, even when the changed
  // imprint is what we expect.
  EXPECT_TRUE(checkTimeStampToken(BytesView(token).first(token.size() - 1), {kDigest, 77, now}));
  const auto imprintAt = static_cast<std::size_t>(
      std::search(token.begin(), token.end(), kDigest.begin(), kDigest.end()) - token.begin());
  ASSERT_LT(imprintAt, token.size());
  Bytes otherImprint = token;
  otherImprint[imprintAt] ^= 0x01;
  Bytes otherDigest = kDigest;
  otherDigest[0] ^= 0x01;
  EXPECT_NE(checkTimeStampToken(otherImprint, {otherDigest, 77, now})
                .value_or("")
                .find("signature does not verify"),
            std::string::npos);
  Bytes otherSignature = token;
  otherSignature.back() ^= 0x01;
  EXPECT_TRUE(checkTimeStampToken(otherSignature, {kDigest, 77, now}));
  // The certificates it carries: the TSA's and its CA's.
  EXPECT_EQ(timeStampTokenCertificates(token),
            (std::vector<Bytes>{der(lab::kTsa), der(lab::kTsaRootCa)}));

  // The same TSTInfo signed by a certificate that is not for time stamping.
  EXPECT_NE(checkTimeStampToken(resignedBy(token, lab::kSigner), {kDigest, 77, now})
                .value_or("")
                .find("not a time-stamping certificate"),
            std::string::npos);

  // Certificates a token carries beyond its signer's chain are not followed.
  const Bytes padded = withExtraCertificate(token, lab::kSigner);
  EXPECT_EQ(timeStampTokenCertificates(padded).size(), 3u);
  EXPECT_EQ(checkTimeStampToken(padded, {kDigest, 77, now}), std::nullopt);
  EXPECT_EQ(timeStampSignerChain(padded),
            (std::vector<Bytes>{der(lab::kTsa), der(lab::kTsaRootCa)}));
}

// A failing service on a clock that moves only when the client waits or an
// exchange takes time; like libcurl, an exchange ends at its time-out.
struct SlowService final : http::HttpClient {
  std::chrono::steady_clock::time_point now{};
  std::chrono::milliseconds perExchange{0};
  std::vector<std::chrono::milliseconds> timeouts;
  http::Response send(const http::Request& request) override {
    const auto timeout = request.timeout.value_or(std::chrono::hours(1));
    timeouts.push_back(timeout);
    now += std::min(perExchange, timeout);
    throw http::TransportError("Operation timed out", true);
  }
  void close() override {}
};

TEST_F(ReplyVerificationTest, OneTimestampNeverOutlastsItsBudget) {
  struct Case {
    std::chrono::milliseconds perExchange;
    std::vector<std::chrono::milliseconds> timeouts;
  };
  // The first exchange gets the whole budget; a retry only what is left of it
  // after its wait (1000 ms, then 2000 ms with this jitter), and none starts
  // when that wait would reach the end of the budget.
  const Case cases[] = {
      {1s, {30000ms, 28000ms, 25000ms}},
      {20s, {30000ms, 9000ms}},
      {29s, {30000ms}},
      {30s, {30000ms}},
      {1h, {30000ms}},  // a hanging service
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.perExchange.count());
    auto service = std::make_unique<SlowService>();
    SlowService& slow = *service;
    slow.perExchange = c.perExchange;
    TsaRetryTiming timing{[&slow] { return slow.now; },
                          [&slow](std::chrono::milliseconds wait) { slow.now += wait; },
                          [] { return 0.5; }};
    TsaClient client("http://127.0.0.1:9/tsa", std::move(service), timing);
    const auto start = slow.now;
    EXPECT_THROW(client.getTimestamp(kDigest), TsaUnavailableException);
    EXPECT_EQ(slow.timeouts, c.timeouts);
    EXPECT_LE(slow.now - start, std::chrono::seconds(TsaClient::kBudget));
  }
}

TEST_F(ReplyVerificationTest, OcspResponsesAreKeptOnlyWhenTheyVerify) {
  const Bytes signerSerial = lab_.pki().get(lab::kSigner).serial();
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::size_t kept;
    std::set<std::size_t> covered;
    std::set<std::size_t> revoked;
    const char* logged;
    std::chrono::hours clockAhead{0};
  };
  const Case cases[] = {
      {"genuine", [] {}, 2, {0, 1}, {}, "OCSP: cert[0] response OK ("},
      {"delegated responder",
       [&] { lab_.setDelegatedOcspResponder(true); },
       2,
       {0, 1},
       {},
       "OCSP: cert[1] response OK"},
      {"another serial",
       [&] { lab_.setFault(Endpoint::ocsp, {.ocspOtherSerial = true}); },
       0,
       {},
       {},
       "response rejected: the response is not about the certificate asked for"},
      {"unsuccessful (tryLater)",
       [&] { lab_.setFault(Endpoint::ocsp, {.ocspResponseStatus = 3}); },
       0,
       {},
       {},
       "OCSP: cert[0] empty response"},
      {"badly signed",
       [&] { lab_.setFault(Endpoint::ocsp, {.ocspBadSignature = true}); },
       0,
       {},
       {},
       "response rejected: the response's signature does not verify"},
      {"junk",
       [&] { lab_.setFault(Endpoint::ocsp, {.body = Bytes(40, 0x30)}); },
       0,
       {},
       {},
       "OCSP: cert[0] empty response (40 bytes"},
      // A genuine signed response whose status says tryLater.
      {"unsuccessful with responseBytes",
       [&] {
         Bytes response = genuineOcspResponse();
         const Bytes successful = {0x0A, 0x01, 0x00};
         const auto at =
             std::search(response.begin(), response.end(), successful.begin(), successful.end());
         at[2] = 0x03;
         lab_.setFault(Endpoint::ocsp, {.body = response});
       },
       0,
       {},
       {},
       "response rejected: unsuccessful OCSP status trylater"},
      {"from the future (our clock an hour behind)",
       [] {},
       0,
       {},
       {},
       "response rejected: the response's thisUpdate is in the future",
       -std::chrono::hours(1)},
      {"revoked signer",
       [&] { lab_.setOcspStatus(signerSerial, testing::OcspCertStatus::revoked); },
       2,
       {0, 1},
       {0},
       "OCSP: cert[0] the certificate is REVOKED"},
      {"stale (nextUpdate passed)",
       [] {},
       0,
       {},
       {},
       "response rejected: the response's nextUpdate has passed",
       std::chrono::hours(24 * 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    c.arrange();
    devlog::Capture log;
    OcspClient client(nullptr, OcspClient::kExchangeLimit,
                      [ahead = c.clockAhead] { return std::chrono::system_clock::now() + ahead; });
    const auto results = client.fetchVerifiedForChain(signerChain());
    EXPECT_EQ(results.responses.size(), c.kept);
    EXPECT_EQ(results.covered, c.covered);
    EXPECT_EQ(results.revoked, c.revoked);
    EXPECT_TRUE(log.contains(c.logged));
  }
}

TEST_F(ReplyVerificationTest, CrlsAreKeptOnlyWhenTheirIssuerSignedThem) {
  const Bytes signerSerial = lab_.pki().get(lab::kSigner).serial();
  auto fault = [this](Fault f) { return [this, f] { lab_.setFault(Endpoint::crl, f); }; };
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::size_t kept;
    std::set<std::size_t> revoked;
    std::set<std::size_t> covered = {0, 1};
    std::chrono::hours clockAhead{0};
  };
  const Case cases[] = {
      {"genuine", [] {}, 2, {}},
      {"PEM", fault({.pemBody = true}), 2, {}},
      {"junk", fault({.malformedDer = true}), 0, {}, {}},
      {"badly signed", fault({.crlBadSignature = true}), 0, {}, {}},
      // The lab's CRLs are good for seven days.
      {"stale (nextUpdate passed)", [] {}, 0, {}, {}, std::chrono::hours(24 * 8)},
      // The TSA root's genuine CRL, served where the issuing CA's belongs.
      {"another CA's CRL",
       [&] {
         CrlClient direct;
         const Bytes other = direct.fetchCrl(lab_.pki().crlUrl(lab::kTsaRootCa)).value();
         lab_.setFault(Endpoint::crl, {.count = 1, .body = other});
       },
       1,
       {},
       {1}},
      {"signer listed",
       [&] { lab_.setOcspStatus(signerSerial, testing::OcspCertStatus::revoked); },
       2,
       {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    c.arrange();
    CrlClient client(nullptr, CrlClient::kExchangeLimit,
                     [ahead = c.clockAhead] { return std::chrono::system_clock::now() + ahead; });
    const auto results = client.fetchVerifiedForChain(signerChain(), {});
    EXPECT_EQ(results.crls.size(), c.kept);
    EXPECT_EQ(results.revoked, c.revoked);
    EXPECT_EQ(results.covered, c.covered);
    for (const Bytes& crl : results.crls) EXPECT_EQ(crl.at(0), 0x30);
  }
}

TEST_F(ReplyVerificationTest, IssuersAreFoundByMatchAndCoverageIsPerCertificate) {
  // The signer's chain followed by a TSA chain that shares its issuing CA: the
  // TSA's issuer is element 1, not its neighbour.
  const std::vector<Bytes> list = {der(lab::kSigner), der(lab::kIssuingCa), der(lab::kRootCa),
                                   der(lab::kIssuingCaTsa)};
  EXPECT_EQ(certmatch::findIssuer(list, 0), 1u);
  EXPECT_EQ(certmatch::findIssuer(list, 3), 1u);
  EXPECT_EQ(certmatch::findIssuer(list, 1), 2u);
  EXPECT_EQ(certmatch::findIssuer(list, 2), std::nullopt);  // the root issued itself only

  // The signer's exchange fails: only it is left to the CRL, the later
  // certificates stay covered by their own responses.
  lab_.setFault(Endpoint::ocsp, {.count = 1, .httpStatus = 503});
  OcspClient ocsp;
  const auto answered = ocsp.fetchVerifiedForChain(list);
  EXPECT_EQ(answered.covered, (std::set<std::size_t>{1, 3}));
  const auto asked = lab_.requests(Endpoint::ocsp);
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[2].path, "/ocsp/issuing-ca");
  EXPECT_EQ(asked[2].body, OcspClient::buildOcspRequest(list[3], list[1]));

  lab_.clearRequests();
  CrlClient crl;
  const auto listed = crl.fetchVerifiedForChain(list, answered.covered);
  EXPECT_EQ(listed.covered, (std::set<std::size_t>{0}));
  EXPECT_EQ(lab_.requests(Endpoint::crl).size(), 1u);
}

}  // namespace
}  // namespace velmora::sigcard
