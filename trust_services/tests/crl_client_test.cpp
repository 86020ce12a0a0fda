/*
 * Tests CrlClient against the shared lab server: which certificates of a chain get a CRL download,
 * what a failed or PEM download leaves in the result, and which location is read from a
 * certificate. The fixture resets the lab before each test, and the tests then compare the
 * returned CRLs with the requests the lab recorded and the captured log lines.
 */
#include "trust/crl_client.hpp"

#include "asn1/der.hpp"
#include "devlog/dev_log.hpp"
#include "testing/trust_services_lab.hpp"

#include <gtest/gtest.h>

namespace velmora::sigcard {
namespace {

using testing::Endpoint;
namespace lab = testing::lab;

class CrlClientTest : public ::testing::Test {
 protected:
  // The lab is shared between tests, so faults and recorded requests left by an earlier one would
  // distort the request counts here.
  void SetUp() override {
    lab_.clearFaults();
    lab_.clearRequests();
  }
  const Bytes& der(const char* name) const { return lab_.pki().get(name).der(); }
  // Taken by value because the subject is overwritten; the caller's request keeps its own. The
  // certificate is issued only to carry the extension under test, and nothing is downloaded.
  std::optional<std::string> urlOf(testing::CertificateRequest request) const {
    request.subject = {{"CN", "Shape"}};
    return CrlClient::extractCrlDpUrl(
        testing::issueCertificate(request, &lab_.pki().get(lab::kIssuingCa)).der());
  }

  testing::TrustServicesLab& lab_ = testing::sharedLab();
  devlog::Capture log_;
};

TEST_F(CrlClientTest, OcspCoveredCertificatesAreSkippedAndTheLastIsNeverLookedAt) {
  CrlClient client;
  // Of three certificates, index 0 is in the covered set and index 2 is the last, so only index 1
  // causes a request.
  const auto crls =
      client.fetchCrlForChain({der(lab::kSigner), der(lab::kIssuingCa), der(lab::kRootCa)}, {0});
  ASSERT_EQ(crls.size(), 1u);
  const auto requests = lab_.requests(Endpoint::crl);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/crl/root-ca.crl");
  EXPECT_EQ(requests[0].method, "GET");
  const auto messages = log_.messages();
  EXPECT_EQ(messages.front(), "CRL: fetchCrlForChain called with 3 certs, ocspCovered={0}");
  EXPECT_TRUE(log_.contains("CRL: cert[0] skipped (OCSP covered)"));
  EXPECT_TRUE(log_.contains("CRL: cert[1] CRL DP URL: " + lab_.pki().crlUrl(lab::kRootCa)));
  EXPECT_TRUE(log_.contains("CRL: cert[1] fetched OK ("));
  EXPECT_EQ(messages.back(), "CRL: total CRLs: 1");

  // With nothing covered, index 0 is fetched and index 1 is now the last, which again gives one
  // CRL. The log still holds the first call, but that one printed {0}, so the empty braces must
  // come from this call.
  EXPECT_EQ(client.fetchCrlForChain({der(lab::kSigner), der(lab::kIssuingCa)}, {}).size(), 1u);
  EXPECT_TRUE(log_.contains("ocspCovered={}"));
}

TEST_F(CrlClientTest, ChainOfOneAndFailedDownloads) {
  CrlClient client;
  // A single certificate is also the last one, so no request goes out.
  EXPECT_TRUE(client.fetchCrlForChain({der(lab::kSigner)}, {}).empty());
  EXPECT_TRUE(lab_.requests().empty());

  // The fault applies to one request and so hits cert[0]; the walk must go on and still return the
  // CRL for cert[1].
  lab_.setFault(Endpoint::crl, {.count = 1, .httpStatus = 404});
  const auto crls =
      client.fetchCrlForChain({der(lab::kSigner), der(lab::kIssuingCa), der(lab::kRootCa)}, {});
  EXPECT_EQ(crls.size(), 1u);
  EXPECT_TRUE(log_.contains("CRL: cert[0] fetch FAILED"));
  EXPECT_TRUE(log_.contains("CRL: cert[1] fetched OK"));

  // A PEM CRL is stored as its DER.
  lab_.setFault(Endpoint::crl, {.count = 1, .pemBody = true});
  const auto pem = client.fetchCrlForChain({der(lab::kSigner), der(lab::kIssuingCa)}, {});
  ASSERT_EQ(pem.size(), 1u);
  // 0x30 is the DER SEQUENCE tag, whereas PEM text would begin with a dash.
  EXPECT_EQ(pem[0].at(0), 0x30);
}

TEST_F(CrlClientTest, LocationRules) {
  testing::CertificateRequest ldapFirst;
  ldapFirst.crlDistributionUris = {"ldap://127.0.0.1/cn=crl", "http://127.0.0.1/b.crl"};
  EXPECT_EQ(urlOf(ldapFirst), "http://127.0.0.1/b.crl");

  testing::CertificateRequest capitals;
  capitals.crlDistributionUris = {"HTTP://127.0.0.1/a.crl"};
  // The scheme is matched case-sensitively, so capitals give no location at all.
  EXPECT_EQ(urlOf(capitals), std::nullopt);

  testing::CertificateRequest https;
  https.crlDistributionUris = {"https://127.0.0.1/a.crl"};
  EXPECT_EQ(urlOf(https), "https://127.0.0.1/a.crl");

  // distributionPoint [0] holding nameRelativeToCRLIssuer [1] rather than fullName [0].
  testing::CertificateRequest relative;
  const Bytes rdn = asn1::encodeConstructed(
      0xA1, {asn1::encodeSequence({asn1::encodeOid("2.5.4.3"), asn1::encodeString(0x0C, "CRL1")})});
  relative.extraExtensions = {
      {"2.5.29.31", false,
       asn1::encodeSequence({asn1::encodeSequence({asn1::encodeConstructed(0xA0, {rdn})})})}};
  EXPECT_EQ(urlOf(relative), std::nullopt);

  testing::CertificateRequest none;
  EXPECT_EQ(urlOf(none), std::nullopt);

  testing::CertificateRequest broken;
  // The header announces five content bytes but only one follows, so parsing fails; the error is
  // logged and the result is nullopt instead of an exception.
  broken.extraExtensions = {{"2.5.29.31", false, {0x30, 0x05, 0x30}}};
  EXPECT_EQ(urlOf(broken), std::nullopt);
  EXPECT_TRUE(log_.contains("CRL [parseDpContent] error: "));
}

}  // namespace
}  // namespace velmora::sigcard
