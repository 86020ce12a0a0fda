/*
 * Runs OcspClient against the shared lab's OCSP responder to check whom it asks, which replies it
 * keeps and which bytes it sends. A test judges a run by the returned responses, the lab's
 * recorded requests and the captured log. Faults and requests outlive a test, so the fixture
 * clears both first. A fault with a count of one spoils only the first request, which leaves the
 * next certificate a normal answer.
 */
#include "trust/ocsp_client.hpp"

#include "devlog/dev_log.hpp"
#include "testing/temp_dir.hpp"
#include "testing/trust_services_lab.hpp"
#include "trust/external_signer.hpp"

#include <gtest/gtest.h>

namespace velmora::sigcard {
namespace {

using namespace std::chrono_literals;
using testing::Endpoint;
namespace lab = testing::lab;

class OcspClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lab_.clearFaults();
    lab_.clearRequests();
  }
  const Bytes& der(const char* name) const { return lab_.pki().get(name).der(); }
  // Leaf first, root last, so an element's issuer is the one after it. Three certificates give two
  // requests, as nothing follows the root.
  std::vector<Bytes> signerChain() const {
    return {der(lab::kSigner), der(lab::kIssuingCa), der(lab::kRootCa)};
  }

  testing::TrustServicesLab& lab_ = testing::sharedLab();
  devlog::Capture log_;
};

TEST_F(OcspClientTest, AsksForEveryCertificateButTheLastWithItsIssuer) {
  OcspClient client;
  const auto responses = client.fetchOcspForChain(signerChain());
  client.dispose();
  ASSERT_EQ(responses.size(), 2u);
  const auto requests = lab_.requests(Endpoint::ocsp);
  ASSERT_EQ(requests.size(), 2u);
  // The path names the issuer, not the certificate asked about: the signer's status comes from the
  // issuing CA's responder, the issuing CA's from the root's.
  EXPECT_EQ(requests[0].path, "/ocsp/issuing-ca");
  EXPECT_EQ(requests[1].path, "/ocsp/root-ca");
  EXPECT_EQ(requests[0].header("content-type"), "application/ocsp-request");
  EXPECT_EQ(requests[0].header("Accept"), "");
  EXPECT_EQ(requests[0].body,
            OcspClient::buildOcspRequest(der(lab::kSigner), der(lab::kIssuingCa)));
  EXPECT_EQ(log_.messages().front(), "OCSP: fetchOcspForChain called with 3 certs");
  EXPECT_TRUE(log_.contains("OCSP: cert[0] OCSP URL: " + lab_.pki().ocspUrl(lab::kIssuingCa)));
  EXPECT_TRUE(log_.contains("OCSP: cert[1] response OK ("));
  EXPECT_EQ(log_.messages().back(), "OCSP: total responses: 2");
}

TEST_F(OcspClientTest, ChainOfOneSendsNothing) {
  OcspClient client;
  EXPECT_TRUE(client.fetchOcspForChain({der(lab::kSigner)}).empty());
  // With no certificates, a loop bound of size minus one would wrap around in unsigned arithmetic.
  EXPECT_TRUE(client.fetchOcspForChain({}).empty());
  EXPECT_TRUE(lab_.requests().empty());
}

TEST_F(OcspClientTest, StatusOnlyAndFailedRepliesAreNotKept) {
  lab_.setFault(Endpoint::ocsp, {.count = 1, .ocspResponseStatus = 6});  // unauthorized
  OcspClient client;
  EXPECT_EQ(client.fetchOcspForChain(signerChain()).size(), 1u);
  EXPECT_TRUE(log_.contains("OCSP: cert[0] empty response (5 bytes, no responseBytes)"));

  lab_.setFault(Endpoint::ocsp, {.count = 1, .httpStatus = 500});
  EXPECT_EQ(client.fetchOcspForChain(signerChain()).size(), 1u);
  EXPECT_TRUE(log_.contains("OCSP: cert[0] response FAILED"));
  // Two calls of two requests each; the lab's record is not cleared in between.
  EXPECT_EQ(lab_.requests(Endpoint::ocsp).size(), 4u);  // the second certificate was still asked

  // A bare status, then a successful status followed by an A0 tag that lacks its length, then
  // bytes that do not start a DER sequence: the answer is false for each.
  EXPECT_FALSE(ocspResponseHasResponseBytes(Bytes{0x30, 0x03, 0x0A, 0x01, 0x06}));
  EXPECT_FALSE(ocspResponseHasResponseBytes(Bytes{0x30, 0x04, 0x0A, 0x01, 0x00, 0xA0}));
  EXPECT_FALSE(ocspResponseHasResponseBytes(Bytes(12, 0xFF)));
}

TEST_F(OcspClientTest, AHangingResponderIsAbandonedAfterTenSeconds) {
  lab_.setFault(Endpoint::ocsp, {.count = 1, .delay = 15s});
  OcspClient client;  // the real limit
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(client.fetchOcspForChain(signerChain()).size(), 1u);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  // The lab holds its reply for 15 s, so finishing below 14 s shows that the client gave up by
  // itself, and the lower bound shows that it did wait.
  EXPECT_GE(elapsed, 9s);
  EXPECT_LT(elapsed, 14s);
  EXPECT_TRUE(log_.contains("OCSP [fetchResponse] error for " +
                            lab_.pki().ocspUrl(lab::kIssuingCa) + ": "));
  EXPECT_TRUE(log_.contains("OCSP: cert[1] response OK"));
}

TEST_F(OcspClientTest, RequestIsByteExactAndParsesWithOpenSsl) {
  testing::CertificateRequest request;
  request.subject = {{"CN", "Serial One"}};
  request.serial = {0x01};
  const auto issuer = &lab_.pki().get(lab::kIssuingCa);
  const auto leaf = testing::issueCertificate(request, issuer);
  const auto der = OcspClient::buildOcspRequest(leaf.der(), issuer->der());
  ASSERT_TRUE(der.has_value());
  // 95 fixed bytes plus the single content byte of serial 01. The outer header 30 5E agrees: 0x5E
  // is 94, and its own two bytes make 96.
  ASSERT_EQ(der->size(), 95u + 1u);
  const std::string hex = toHexUpper(*der);
  EXPECT_TRUE(hex.starts_with("305E305C305A30583056300D06096086480165030402010500"));
  EXPECT_TRUE(hex.ends_with("020101"));
  // issuerNameHash and issuerKeyHash as RFC 6960 defines them.
  X509_NAME* name = X509_get_subject_name(issuer->x509());
  unsigned char* nameDer = nullptr;
  const int nameLength = i2d_X509_NAME(name, &nameDer);
  const Bytes nameHash = calculateSha256(BytesView(nameDer, static_cast<std::size_t>(nameLength)));
  OPENSSL_free(nameDer);
  // Offsets count hex digits: the 25-byte prefix above takes 50 and the octet string header 04 20
  // takes 4, so this hash starts at 54. Its 64 digits and the next header's 4 put the key hash at
  // 122.
  EXPECT_EQ(hex.substr(54, 64), toHexUpper(nameHash));
  // The key hash covers only the bit string's content, without tag, length or unused-bits byte.
  const ASN1_BIT_STRING* key = X509_get0_pubkey_bitstr(issuer->x509());
  const Bytes keyHash = calculateSha256(
      BytesView(ASN1_STRING_get0_data(key), static_cast<std::size_t>(ASN1_STRING_length(key))));
  EXPECT_EQ(hex.substr(122, 64), toHexUpper(keyHash));

  testing::TempDir dir;
  testing::writeBytes(dir / "req.der", *der);
  const auto parsed =
      testing::runCommand("openssl ocsp -reqin " + (dir / "req.der").string() + " -req_text");
  EXPECT_EQ(parsed.exitCode, 0) << parsed.output;
  EXPECT_NE(parsed.output.find("Hash Algorithm: sha256"), std::string::npos) << parsed.output;
  EXPECT_NE(parsed.output.find("Serial Number: 01"), std::string::npos) << parsed.output;
}

TEST_F(OcspClientTest, ResponderLocationRules) {
  const auto issuer = &lab_.pki().get(lab::kIssuingCa);
  auto urlOf = [&](testing::CertificateRequest request) {
    request.subject = {{"CN", "Shape"}};
    return OcspClient::extractOcspUrl(testing::issueCertificate(request, issuer).der());
  };
  testing::CertificateRequest none;
  EXPECT_EQ(urlOf(none), std::nullopt);
  testing::CertificateRequest caIssuersOnly;
  caIssuersOnly.authorityInfoAccess = {{"caIssuers", "http://127.0.0.1/ca.cer"}};
  EXPECT_EQ(urlOf(caIssuersOnly), std::nullopt);
  testing::CertificateRequest ldapFirst;
  // The first OCSP entry wins, even when a later one has an http address.
  ldapFirst.authorityInfoAccess = {{"OCSP", "ldap://127.0.0.1/ocsp"},
                                   {"OCSP", "http://127.0.0.1/ocsp"}};
  EXPECT_EQ(urlOf(ldapFirst), "ldap://127.0.0.1/ocsp");  // the scheme is not examined
  testing::CertificateRequest critical;
  critical.authorityInfoAccess = {{"OCSP", "http://127.0.0.1/ocsp"}};
  // RFC 5280 requires this extension to be non-critical; marked critical, it yields no address and
  // a logged error.
  critical.authorityInfoAccessCritical = true;
  EXPECT_EQ(urlOf(critical), std::nullopt);
  EXPECT_TRUE(log_.contains("OCSP [parseAIA] error: "));
  EXPECT_EQ(OcspClient::extractOcspUrl(Bytes{0x30, 0x03, 0x02}), std::nullopt);
  EXPECT_TRUE(log_.contains("OCSP [extractOcspUrl] parse error: "));
  // 05 00 is a complete DER NULL, so the input fails for not being a certificate, not for being
  // cut short.
  EXPECT_EQ(OcspClient::buildOcspRequest(Bytes{0x05, 0x00}, issuer->der()), std::nullopt);
  EXPECT_TRUE(log_.contains("OCSP [extractSerialNumber] error: "));
}

}  // namespace
}  // namespace velmora::sigcard
