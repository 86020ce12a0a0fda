// The operation's fetch cache between the trust-service clients and the lab:
// what is kept saves a request, and is judged again at every use.

#include "trust/trust_fetch_cache.hpp"

#include "testing/trust_services_lab.hpp"
#include "trust/certificate_chain_builder.hpp"
#include "trust/crl_client.hpp"
#include "trust/ocsp_client.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace velmora::sigcard {
namespace {

using namespace std::chrono_literals;
using testing::CertificateRequest;
using testing::Endpoint;
namespace lab = testing::lab;

class TrustFetchCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lab_.clearFaults();
    lab_.clearRequests();
  }
  void TearDown() override {
    lab_.setOcspStatus(lab_.pki().get(lab::kSigner).serial(), testing::OcspCertStatus::good);
  }
  const Bytes& der(const char* name) const { return lab_.pki().get(name).der(); }

  // The time of use, moved by the tests: the wall clock replies are judged
  // against, and the steady clock the cache ages its entries by.
  WallClock wallClock() {
    return [this] { return std::chrono::system_clock::now() + wallOffset_.load(); };
  }
  std::shared_ptr<TrustFetchCache> makeCache() {
    return std::make_shared<TrustFetchCache>(
        [this] { return std::chrono::steady_clock::now() + steadyOffset_.load(); });
  }
  OcspClient ocspClient(const std::shared_ptr<TrustFetchCache>& cache) {
    return OcspClient(nullptr, OcspClient::kExchangeLimit, wallClock(), cache);
  }
  CrlClient crlClient(const std::shared_ptr<TrustFetchCache>& cache) {
    return CrlClient(nullptr, CrlClient::kExchangeLimit, wallClock(), cache);
  }

  // A certificate of the lab's name for the issuing CA, with a key of its own.
  testing::IssuedCertificate impostorIssuingCa() const {
    CertificateRequest request;
    request.subject = {{"C", "RS"}, {"O", "Velmora Lab"}, {"CN", "Velmora Lab Issuing CA"}};
    request.isCa = true;
    return testing::issueCertificate(request, nullptr);
  }

  testing::TrustServicesLab& lab_ = testing::sharedLab();
  std::atomic<std::chrono::system_clock::duration> wallOffset_{};
  std::atomic<std::chrono::steady_clock::duration> steadyOffset_{};
};

TEST_F(TrustFetchCacheTest, AKeptOcspResponseServesOnlyWhileItStillHoldsAtTheTimeOfUse) {
  const auto cache = makeCache();
  const Bytes& signer = der(lab::kSigner);
  const Bytes& issuer = der(lab::kIssuingCa);
  auto asks = [&] { return lab_.requests(Endpoint::ocsp).size(); };

  // Asked before the token, used after it by another client: one request.
  auto first = ocspClient(cache).fetchEvidence(signer, issuer, "first ");
  ASSERT_TRUE(first && first->verified);
  auto second = ocspClient(cache).fetchEvidence(signer, issuer, "second ");
  ASSERT_TRUE(second && second->verified);
  EXPECT_EQ(second->der, first->der);
  EXPECT_EQ(asks(), 1u);

  // Revoked meanwhile: a good status past its reuse age is not the answer.
  lab_.setOcspStatus(lab_.pki().get(lab::kSigner).serial(), testing::OcspCertStatus::revoked);
  steadyOffset_ = TrustFetchCache::kMaxReplyAge + 1min;
  auto later = ocspClient(cache).fetchEvidence(signer, issuer, "later ");
  ASSERT_TRUE(later && later->verified);
  EXPECT_EQ(later->status, RevocationStatus::revoked);
  EXPECT_EQ(asks(), 2u);

  // Past the kept reply's nextUpdate (a week): judged again, it no longer
  // counts, and neither does the fresh one, judged at the same time.
  wallOffset_ = std::chrono::hours(24 * 8);
  auto stale = ocspClient(cache).fetchEvidence(signer, issuer, "stale ");
  ASSERT_TRUE(stale);
  EXPECT_FALSE(stale->verified);
  EXPECT_EQ(asks(), 3u);
  // Nothing unverified was kept: the next use asks again.
  (void)ocspClient(cache).fetchEvidence(signer, issuer, "again ");
  EXPECT_EQ(asks(), 4u);

  // Without a cache, every call asks.
  wallOffset_ = std::chrono::system_clock::duration::zero();
  OcspClient alone(nullptr, OcspClient::kExchangeLimit, wallClock());
  (void)alone.fetchEvidence(signer, issuer, "alone ");
  (void)alone.fetchEvidence(signer, issuer, "alone ");
  EXPECT_EQ(asks(), 6u);
}

TEST_F(TrustFetchCacheTest, AKeptCrlIsJudgedForEachCertificateAndEachTime) {
  const auto cache = makeCache();
  const Bytes& signer = der(lab::kSigner);
  const Bytes& issuer = der(lab::kIssuingCa);
  auto first = crlClient(cache).fetchEvidence(signer, issuer, "first ");
  ASSERT_TRUE(first && first->verified);
  auto second = crlClient(cache).fetchEvidence(signer, issuer, "second ");
  ASSERT_TRUE(second && second->verified);
  EXPECT_EQ(lab_.requests(Endpoint::crl).size(), 1u);

  // Another CA's certificate whose distribution point names the same CRL:
  // the kept CRL is not its issuer's, whatever the URL says.
  const testing::IssuedCertificate otherCa = impostorIssuingCa();
  CertificateRequest request;
  request.subject = {{"CN", "Elsewhere"}};
  request.crlDistributionUris = {lab_.pki().crlUrl(lab::kIssuingCa)};
  const testing::IssuedCertificate elsewhere = testing::issueCertificate(request, &otherCa);
  // A kept CRL that fails is forgotten and asked again once (a fresh one
  // may hold); this one fails again and is not kept.
  auto foreign = crlClient(cache).fetchEvidence(elsewhere.der(), otherCa.der(), "foreign ");
  ASSERT_TRUE(foreign);
  EXPECT_FALSE(foreign->verified);
  EXPECT_EQ(lab_.requests(Endpoint::crl).size(), 2u);

  // After the CRL's nextUpdate neither a kept copy nor a fresh one (the
  // lab's is the same) speaks for the signer.
  ASSERT_TRUE(crlClient(cache).fetchEvidence(signer, issuer, "again ")->verified);
  EXPECT_EQ(lab_.requests(Endpoint::crl).size(), 3u);
  wallOffset_ = std::chrono::hours(24 * 8);
  auto stale = crlClient(cache).fetchEvidence(signer, issuer, "stale ");
  ASSERT_TRUE(stale);
  EXPECT_FALSE(stale->verified);
  EXPECT_EQ(lab_.requests(Endpoint::crl).size(), 4u);
}

TEST_F(TrustFetchCacheTest, CertificatesAtHandEnterTheChainOnlyWhereTheyIssuedTheChild) {
  const auto cache = makeCache();
  const testing::IssuedCertificate impostor = impostorIssuingCa();
  // As a PKCS#12 might bring them: one with the issuing CA's name but
  // another key, and the real root.
  cache->addCandidateIssuers({impostor.der(), der(lab::kRootCa)});
  CertificateChainBuilder builder;
  builder.useCache(cache);
  const auto chain = builder.build(der(lab::kSigner));
  EXPECT_EQ(chain,
            (std::vector<Bytes>{der(lab::kSigner), der(lab::kIssuingCa), der(lab::kRootCa)}));
  const auto downloads = lab_.requests(Endpoint::caIssuers);
  ASSERT_EQ(downloads.size(), 1u) << testing::requestLogText(downloads);
  EXPECT_EQ(downloads[0].path, "/ca/issuing-ca.cer");

  // The download is kept for the operation: a second walk asks nothing.
  CertificateChainBuilder again;
  again.useCache(cache);
  EXPECT_EQ(again.build(der(lab::kSigner)), chain);
  EXPECT_EQ(lab_.requests(Endpoint::caIssuers).size(), 1u);

  // A kept body is judged as a download is: one that did not issue the
  // child ends the walk.
  const auto poisoned = makeCache();
  poisoned->keepCertificateBody(lab_.pki().caIssuersUrl(lab::kIssuingCa), impostor.der());
  CertificateChainBuilder misled;
  misled.useCache(poisoned);
  EXPECT_EQ(misled.build(der(lab::kSigner)), std::vector<Bytes>{der(lab::kSigner)});
  EXPECT_EQ(lab_.requests(Endpoint::caIssuers).size(), 1u);
}

// A CRL that failed its check is not kept: the next file of the operation
// asks again and gets the good one. And a CA download that did not issue
// its child is not kept either (the chain tests plant one).
TEST_F(TrustFetchCacheTest, ARejectedCrlIsAskedForAgain) {
  const auto cache = makeCache();
  const Bytes& signer = der(lab::kSigner);
  const Bytes& issuer = der(lab::kIssuingCa);
  testing::Fault fault;
  fault.count = 1;
  fault.crlBadSignature = true;
  lab_.setFault(Endpoint::crl, fault);
  const auto first = crlClient(cache).fetchEvidence(signer, issuer, "first ");
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->verified);
  lab_.clearFaults();
  const auto second = crlClient(cache).fetchEvidence(signer, issuer, "second ");
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->verified);
  EXPECT_EQ(lab_.requests(Endpoint::crl).size(), 2u);
  // Now kept: a third asks nothing.
  const auto third = crlClient(cache).fetchEvidence(signer, issuer, "third ");
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->verified);
  EXPECT_EQ(lab_.requests(Endpoint::crl).size(), 2u);
}

}  // namespace
}  // namespace velmora::sigcard
