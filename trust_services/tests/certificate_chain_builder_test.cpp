#include "trust/certificate_chain_builder.hpp"

#include "testing/trust_services_lab.hpp"
#include "trust/certificate_match.hpp"

#include <gtest/gtest.h>

namespace velmora::sigcard {
namespace {

using namespace std::chrono_literals;
using testing::CertificateRequest;
using testing::Endpoint;
namespace lab = testing::lab;

class ChainBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lab_.clearFaults();
    lab_.clearRequests();
  }
  const testing::IssuedCertificate& labCert(const char* name) const { return lab_.pki().get(name); }

  // A certificate under `issuer` whose CA Issuers location serves `issuerFile`.
  testing::IssuedCertificate leafPointingAt(const std::string& url,
                                            const testing::IssuedCertificate& issuer) {
    CertificateRequest request;
    request.subject = {{"CN", "Leaf"}};
    request.authorityInfoAccess = {{"caIssuers", url}};
    return testing::issueCertificate(request, &issuer);
  }

  // A self-made certificate with the issuing CA's subject and a key of its own.
  testing::IssuedCertificate impostorIssuingCa() {
    CertificateRequest request;
    request.subject = {{"C", "RS"}, {"O", "Velmora Lab"}, {"CN", "Velmora Lab Issuing CA"}};
    request.isCa = true;
    return testing::issueCertificate(request, nullptr);
  }

  testing::TrustServicesLab& lab_ = testing::sharedLab();
};

TEST_F(ChainBuilderTest, WalksLeafIntermediateRootAndStopsAtTheSelfSignedRoot) {
  CertificateChainBuilder builder;
  const auto chain = builder.build(labCert(lab::kSigner).der());
  builder.dispose();
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[1], labCert(lab::kIssuingCa).der());
  EXPECT_EQ(chain[2], labCert(lab::kRootCa).der());
  EXPECT_EQ(lab_.requests(Endpoint::caIssuers).size(), 2u);
}

TEST_F(ChainBuilderTest, SelfSignedOrLocationlessCertificatesStayAlone) {
  CertificateChainBuilder builder;
  EXPECT_EQ(builder.build(labCert(lab::kRootCa).der()).size(), 1u);
  CertificateRequest noAia;
  noAia.subject = {{"CN", "No AIA"}};
  EXPECT_EQ(builder.build(testing::issueCertificate(noAia, &labCert(lab::kIssuingCa)).der()).size(),
            1u);
  CertificateRequest ocspOnly;
  ocspOnly.subject = {{"CN", "OCSP only"}};
  ocspOnly.authorityInfoAccess = {{"OCSP", lab_.pki().ocspUrl(lab::kIssuingCa)}};
  EXPECT_EQ(
      builder.build(testing::issueCertificate(ocspOnly, &labCert(lab::kIssuingCa)).der()).size(),
      1u);
  EXPECT_TRUE(lab_.requests().empty());
}

TEST_F(ChainBuilderTest, FailedDownloadsEndTheWalkWithWhatWasFound) {
  struct Case {
    const char* name;
    testing::Fault fault;
    std::size_t length;
  };
  const Case cases[] = {
      {"404", {.httpStatus = 404}, 1},
      {"time-out", {.delay = 3s}, 1},
      {"junk body", {.count = 1, .malformedDer = true}, 1},
      {"HTML body", testing::parseFaultSpec("html,count=1"), 1},
      {"two PEM certificates",
       {.count = 1, .body = bytesOf(labCert(lab::kIssuingCa).pem() + labCert(lab::kRootCa).pem())},
       1},
      // The TSA root is a certificate, but not the issuer of the signer.
      {"another subject", {.count = 1, .body = labCert(lab::kTsaRootCa).der()}, 1},
      // Its subject is right, but another key made it.
      {"issuer's name, other key", {.count = 1, .body = impostorIssuingCa().der()}, 1},
      // One PEM certificate is read as its DER and the walk goes on.
      {"PEM body", {.count = 1, .pemBody = true}, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lab_.setFault(Endpoint::caIssuers, c.fault);
    CertificateChainBuilder builder(nullptr, 500ms);
    const auto chain = builder.build(labCert(lab::kSigner).der());
    ASSERT_EQ(chain.size(), c.length);
    // Nothing but verified DER certificates enters the chain.
    for (std::size_t i = 1; i < chain.size(); ++i) {
      EXPECT_EQ(chain[i], labCert(i == 1 ? lab::kIssuingCa : lab::kRootCa).der());
    }
    lab_.clearFaults();
  }
}

TEST_F(ChainBuilderTest, NameStringsSkipNonAsciiStringTypesAndHonourTheVersion) {
  // BMPString-only names give empty strings for issuer and subject: equal, so the walk stops.
  CertificateRequest bmp;
  bmp.subject = {{"CN", "Ђорђе"}};
  bmp.bmpStringNames = true;
  bmp.authorityInfoAccess = {{"caIssuers", lab_.pki().caIssuersUrl(lab::kRootCa)}};
  const auto bmpCert = testing::issueCertificate(bmp, nullptr);
  EXPECT_EQ(CertificateChainBuilder::extractSubjectDn(bmpCert.der()), "");
  EXPECT_EQ(CertificateChainBuilder().build(bmpCert.der()).size(), 1u);

  EXPECT_EQ(CertificateChainBuilder::extractSubjectDn(labCert(lab::kIssuingCa).der()),
            "2.5.4.6=RS,2.5.4.10=Velmora Lab,2.5.4.3=Velmora Lab Issuing CA");

  CertificateRequest v1;
  v1.version = 1;
  v1.subject = {{"C", "RS"}, {"CN", "Version One"}};
  const auto v1Cert = testing::issueCertificate(v1, &labCert(lab::kIssuingCa));
  EXPECT_EQ(CertificateChainBuilder::extractSubjectDn(v1Cert.der()),
            "2.5.4.6=RS,2.5.4.3=Version One");
  EXPECT_EQ(CertificateChainBuilder::extractIssuerDn(v1Cert.der()),
            "2.5.4.6=RS,2.5.4.10=Velmora Lab,2.5.4.3=Velmora Lab Issuing CA");
  EXPECT_EQ(CertificateChainBuilder::extractAiaUrl(v1Cert.der()), std::nullopt);
}

TEST_F(ChainBuilderTest, AnLdapLocationListedFirstIsUsedAndEndsTheWalk) {
  CertificateRequest request;
  request.subject = {{"CN", "Ldap first"}};
  request.authorityInfoAccess = {{"caIssuers", "ldap://127.0.0.1/cn=ca"},
                                 {"caIssuers", lab_.pki().caIssuersUrl(lab::kIssuingCa)}};
  const auto cert = testing::issueCertificate(request, &labCert(lab::kIssuingCa));
  EXPECT_EQ(CertificateChainBuilder::extractAiaUrl(cert.der()), "ldap://127.0.0.1/cn=ca");
  EXPECT_EQ(CertificateChainBuilder().build(cert.der()).size(), 1u);
  EXPECT_TRUE(lab_.requests().empty());
}

TEST_F(ChainBuilderTest, ACrossCertifiedCycleStopsAfterTenSteps) {
  // Two CAs that certify each other, each pointing at the other's certificate.
  auto key = [] { return testing::generateRsaKey(); };
  CertificateRequest aSelf;
  aSelf.subject = {{"CN", "Cycle A"}};
  aSelf.isCa = true;
  const auto aRoot = testing::issueCertificate(aSelf, nullptr, key());
  CertificateRequest bSelf;
  bSelf.subject = {{"CN", "Cycle B"}};
  bSelf.isCa = true;
  const auto bRoot = testing::issueCertificate(bSelf, nullptr, key());

  // Each cross certificate carries its CA's own key, so each truly issues the other.
  auto sameKey = [](const testing::IssuedCertificate& ca) {
    EVP_PKEY_up_ref(ca.key());
    return UniqueHandle<EVP_PKEY>(ca.key());
  };
  CertificateRequest aByB = aSelf;
  aByB.authorityInfoAccess = {{"caIssuers", lab_.fileUrl("cycle-b.cer")}};
  const auto aCross = testing::issueCertificate(aByB, &bRoot, sameKey(aRoot));
  CertificateRequest bByA = bSelf;
  bByA.authorityInfoAccess = {{"caIssuers", lab_.fileUrl("cycle-a.cer")}};
  const auto bCross = testing::issueCertificate(bByA, &aRoot, sameKey(bRoot));
  lab_.serveFile("cycle-a.cer", aCross.der());
  lab_.serveFile("cycle-b.cer", bCross.der());

  const auto leaf = leafPointingAt(lab_.fileUrl("cycle-a.cer"), aRoot);
  const auto chain = CertificateChainBuilder().build(leaf.der());
  EXPECT_EQ(chain.size(), 11u);
  EXPECT_EQ(lab_.requests(Endpoint::files).size(), 2u);  // later steps come from the map
}

// Certificates are parsed once and shared: the same bytes give the object
// parsed before, other bytes never do, and bytes that are a certificate with
// something after it stay refused however often the certificate alone came.
TEST(ParsedCertificatesTest, TheSameBytesShareOneObjectAndNoOtherBytesDo) {
  const testing::LabPki& pki = testing::sharedLab().pki();
  const Bytes& signer = pki.get(lab::kSigner).der();
  const Bytes& issuer = pki.get(lab::kIssuingCa).der();
  const auto first = certmatch::parseCertificate(signer);
  const auto again = certmatch::parseCertificate(Bytes(signer));  // another buffer
  ASSERT_TRUE(first);
  EXPECT_EQ(again.get(), first.get());
  const auto other = certmatch::parseCertificate(issuer);
  ASSERT_TRUE(other);
  EXPECT_NE(other.get(), first.get());
  EXPECT_EQ(X509_cmp(other.get(), pki.get(lab::kIssuingCa).x509()), 0);
  EXPECT_EQ(X509_cmp(first.get(), pki.get(lab::kSigner).x509()), 0);
  // Each holder has a reference of its own: one let go leaves the other whole.
  UniqueHandle<X509> held = certmatch::parseCertificate(signer);
  held.reset();
  EXPECT_EQ(X509_cmp(first.get(), pki.get(lab::kSigner).x509()), 0);

  Bytes trailing = signer;
  trailing.push_back(0);
  EXPECT_FALSE(certmatch::parseCertificate(trailing));
  Bytes changed = signer;
  changed[changed.size() - 1] ^= 0x01;  // inside the signature value
  const auto damaged = certmatch::parseCertificate(changed);
  if (damaged) {
    EXPECT_NE(damaged.get(), first.get());
  }
  EXPECT_FALSE(certmatch::parseCertificate(BytesView(signer).first(signer.size() - 1)));
}

// A certificate larger than any real one (a file's store may carry any) is
// parsed for its caller and not kept: a viewer open for days holds nothing
// one file chose the size of.
TEST(ParsedCertificatesTest, AHugeCertificateIsParsedButNotKept) {
  testing::CertificateRequest request;
  request.subject = {{"CN", "Huge"}};
  // An unknown, non-critical extension of 100 KiB: an OCTET STRING of zeros.
  Bytes value{0x04, 0x83, 0x01, 0x90, 0x00};
  value.resize(value.size() + 0x019000, 0);
  request.extraExtensions.push_back({"1.3.6.1.4.1.99999.1", false, value});
  const testing::IssuedCertificate huge = testing::issueCertificate(request, nullptr);
  ASSERT_GT(huge.der().size(), 100'000u);
  const auto first = certmatch::parseCertificate(huge.der());
  const auto again = certmatch::parseCertificate(huge.der());
  ASSERT_TRUE(first);
  ASSERT_TRUE(again);
  EXPECT_NE(first.get(), again.get());
  EXPECT_EQ(X509_cmp(first.get(), again.get()), 0);
}

}  // namespace
}  // namespace velmora::sigcard
