// What one signing, and a batch of them, asks of the trust services: the
// lab's request log against the engine with a fetch cache, and what a kept
// answer is still worth when it is used again.

#include "engine/pdf_signer.hpp"
#include "engine_fixture.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/signed_pdf_checks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace velmora::sigcard {
namespace {

using namespace std::chrono_literals;
using testing::Endpoint;
namespace lab = testing::lab;

class TrustRequestsTest : public test::LabTest {
 protected:
  void TearDown() override {
    lab_.setOcspStatus(lab_.pki().get(lab::kSigner).serial(), testing::OcspCertStatus::good);
    test::LabTest::TearDown();
  }

  // A cache as a PKCS#12 holding the chain fills it, aged by a clock the
  // tests move.
  std::shared_ptr<TrustFetchCache> cacheWithChain() {
    auto cache = std::make_shared<TrustFetchCache>(
        [this] { return std::chrono::steady_clock::now() + steadyOffset_.load(); });
    cache->addCandidateIssuers(
        {lab_.pki().get(lab::kIssuingCa).der(), lab_.pki().get(lab::kRootCa).der()});
    return cache;
  }

  EngineOptions options(std::shared_ptr<TrustFetchCache> cache) {
    EngineOptions options;
    options.fetchCache = std::move(cache);
    options.clock = [this] { return std::chrono::system_clock::now() + wallOffset_.load(); };
    options.tsaTiming = {[] { return std::chrono::steady_clock::now(); },
                         [](std::chrono::milliseconds) {}, [] { return 0.5; }};
    return options;
  }

  SigningResult sign(const std::shared_ptr<TrustFetchCache>& cache,
                     std::shared_ptr<std::atomic<int>> tokenCalls = nullptr) {
    DirEzezoz engine(std::make_unique<CertificateChainBuilder>(), options(cache));
    auto result = engine.sign(test::configFor(test::labSigner()), pdf_,
                              test::labSigningCallback(std::move(tokenCalls)));
    engine.dispose();
    return result;
  }

  long asked(const std::string& path) const {
    const auto log = lab_.requests();
    return std::count_if(log.begin(), log.end(), [&](const testing::LoggedRequest& request) {
      return request.path == path;
    });
  }
  std::string log() const { return testing::requestLogText(lab_.requests()); }

  const Bytes pdf_ = testing::makeClassicPdf();
  std::atomic<std::chrono::steady_clock::duration> steadyOffset_{};
  std::atomic<std::chrono::system_clock::duration> wallOffset_{};
};

TEST_F(TrustRequestsTest, ABatchAsksEachFurtherFileOnlyForItsTimestampsUntilAnswersAge) {
  const auto cache = cacheWithChain();
  const auto first = sign(cache);
  ASSERT_TRUE(first.success()) << first.error()->message;
  EXPECT_EQ(first.level(), SignatureLevel::padesBLTA);
  // The signer's status before the token, the signature timestamp (the
  // chain's other status fetched beside it), the TSA's status, the document
  // timestamp.
  EXPECT_LE(lab_.requests().size(), 5u) << log();
  EXPECT_TRUE(lab_.requests(Endpoint::caIssuers).empty()) << log();
  EXPECT_EQ(asked("/ocsp/issuing-ca"), 1) << log();
  const auto dss = testing::readDss(first.signedPdfBytes());
  EXPECT_EQ(dss.ocsps.size(), 3u);

  const std::size_t afterFirst = lab_.requests().size();
  const auto second = sign(cache);
  ASSERT_TRUE(second.success()) << second.error()->message;
  EXPECT_EQ(second.level(), SignatureLevel::padesBLTA);
  EXPECT_EQ(lab_.requests().size(), afterFirst + 2) << log();
  EXPECT_EQ(lab_.requests(Endpoint::tsa).size(), 4u) << log();
  // Each file's store holds its own verified copy of the same answers.
  EXPECT_EQ(testing::readDss(second.signedPdfBytes()).ocsps, dss.ocsps);

  // Revoked later in the batch: once the kept "good" is past its reuse age
  // the responder is asked again, and the token never is.
  lab_.setOcspStatus(lab_.pki().get(lab::kSigner).serial(), testing::OcspCertStatus::revoked);
  steadyOffset_ = TrustFetchCache::kMaxReplyAge + 1min;
  auto tokenCalls = std::make_shared<std::atomic<int>>(0);
  const auto third = sign(cache, tokenCalls);
  ASSERT_FALSE(third.success());
  EXPECT_EQ(third.error()->type, SigningErrorType::certificateRevoked);
  EXPECT_EQ(tokenCalls->load(), 0);
  EXPECT_EQ(asked("/ocsp/issuing-ca"), 2) << log();
}

TEST_F(TrustRequestsTest, TheStatusAskedBeforeTheTokenIsJudgedAgainWhenTheSignatureIsFinished) {
  // Fresh when asked, stale by the time the token has signed (past the
  // reply's nextUpdate): it does not count, nor does a new answer judged at
  // that time, so the signature stays below B-LTV.
  const auto cache = cacheWithChain();
  DirEzezoz engine(std::make_unique<CertificateChainBuilder>(), options(cache));
  const SigningConfig config = test::configFor(test::labSigner());
  PrepareOutcome prepared = engine.prepare(config, pdf_);
  ASSERT_TRUE(std::holds_alternative<PreparedSigning>(prepared));
  EXPECT_EQ(asked("/ocsp/issuing-ca"), 1) << log();
  auto& signing = std::get<PreparedSigning>(prepared);
  Bytes value = testing::signDigest(lab_.pki().get(lab::kSigner).key(), signing.digest());

  wallOffset_ = std::chrono::hours(24 * 8);
  const auto result = engine.finish(std::move(signing), std::move(value));
  engine.dispose();
  ASSERT_TRUE(result.success()) << result.error()->message;
  EXPECT_EQ(result.level(), SignatureLevel::padesBLT);
  // Before the token; beside the timestamp; in the assembly (an answer that
  // does not hold is never kept, so each asks again).
  EXPECT_EQ(asked("/ocsp/issuing-ca"), 3) << log();
  EXPECT_TRUE(testing::readDss(result.signedPdfBytes()).ocsps.empty());
}

}  // namespace
}  // namespace velmora::sigcard
