// Signing with the trust-services lab to every level of the table, with the
// lab's faults, and checking each output with qpdf, pdfsig and openssl.

#include "asn1/der.hpp"
#include "devlog/dev_log.hpp"
#include "engine/pdf_signer.hpp"
#include "engine_fixture.hpp"
#include "pdf/pdf_document.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/signed_pdf_checks.hpp"
#include "trust/signature_timestamp.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stop_token>
#include <thread>

namespace velmora::sigcard {
namespace {

using namespace std::chrono_literals;
using testing::Endpoint;
namespace lab = testing::lab;

// A loopback address where the tests expect no answer. It can stand in for the signature
// timestamp's TSA, the document timestamp's, or both.
constexpr const char* kDeadTsa = "http://127.0.0.1:9/tsa";

// The signature value of the CMS's (only) SignerInfo.
std::optional<Bytes> signatureValueOf(BytesView cms) {
  // Walks ContentInfo to its second child, the [0] wrapper around SignedData, whose last child is
  // the SET of SignerInfos. Reading that SET's content yields its first SignerInfo.
  const auto signerInfo =
      asn1::readElement(asn1::readElement(cms).children().at(1).content).children().back();
  for (const auto& element : asn1::readElement(signerInfo.content).children()) {
    // The signature value is the only plain OCTET STRING directly under a SignerInfo; a key
    // identifier or attributes there carry context tags instead.
    if (element.tag == asn1::tag::kOctetString)
      return Bytes(element.content.begin(), element.content.end());
  }
  return std::nullopt;
}

// Makes the assembly step throw, so that signing has to go on without a DSS. The level then
// depends on the signature timestamp alone: B-T with one, B-B without.
class FailingAssembler final : public LtvAssembler {
 public:
  LtvData assemble(const std::vector<Bytes>&, BytesView) override {
    throw std::runtime_error("assembler failure injected by the test");
  }
};

class LtvLevelsTest : public test::LabTest {
 protected:
  // Runs after a failed ASSERT too, so a test that stops while the signer is marked revoked or a
  // fault is set still puts the lab back.
  void TearDown() override {
    lab_.setOcspStatus(lab_.pki().get(lab::kSigner).serial(), testing::OcspCertStatus::good);
    lab_.clearFaults();
    test::LabTest::TearDown();
  }

  // Runs one signing with a fresh engine. signatureTsa sets the address for the signature
  // timestamp only, with empty meaning the lab's; the document timestamp's address comes from
  // VELMORA_TSA_URL. tokenCalls, if given, counts how often the token is asked to sign.
  SigningResult sign(BytesView pdf, bool failingAssembler = false, std::string signatureTsa = "",
                     std::shared_ptr<std::atomic<int>> tokenCalls = nullptr,
                     std::shared_ptr<const validation::TrustAnchorSource> anchors = nullptr) {
    EngineOptions options;
    options.trustAnchors = std::move(anchors);
    // The clock is real, but the wait function returns at once and the last function gives a
    // constant 0.5. Retries against a dead or failing TSA thus cost no waiting time and run the
    // same way each time.
    options.tsaTiming = {[] { return std::chrono::steady_clock::now(); },
                         [](std::chrono::milliseconds) {}, [] { return 0.5; }};
    if (failingAssembler) {
      options.ltvAssemblerFactory = [] { return std::make_unique<FailingAssembler>(); };
    }
    DirEzezoz engine(std::make_unique<CertificateChainBuilder>(), options);
    const SigningConfig config(test::labSigner(), qesIconPng(), std::nullopt, std::nullopt,
                               signatureTsa.empty() ? lab_.tsaUrl() : signatureTsa);
    auto result = engine.sign(config, pdf, test::labSigningCallback(tokenCalls));
    engine.dispose();
    return result;
  }

  // True when the new signature's SignerInfo carries unsigned attributes (the
  // signature timestamp).
  static bool hasSignatureTimestamp(const Bytes& pdf) {
    // The newest CAdES signature: a document timestamp may follow it.
    const auto signatures = testing::extractSignatures(pdf);
    // Searching from the back and returning at the first CAdES signature means an older,
    // timestamped signature cannot answer for the new one.
    for (auto at = signatures.rbegin(); at != signatures.rend(); ++at) {
      if (at->subFilter != "/ETSI.CAdES.detached") continue;
      return signature_timestamp::extractTimestampTokenFromCms(at->cms).has_value();
    }
    return false;
  }

  // The checks every output passes, whatever its level.
  void expectSound(const Bytes& input, const SigningResult& result) {
    ASSERT_TRUE(result.success()) << result.error()->message;
    const Bytes& out = result.signedPdfBytes();
    // Signing only appends, so the input must be an exact prefix of the output. Earlier signatures
    // depend on this, since their byte ranges refer to those bytes.
    EXPECT_TRUE(std::equal(input.begin(), input.end(), out.begin()));
    std::string qpdf;
    EXPECT_TRUE(testing::qpdfCheckPasses(out, &qpdf)) << qpdf;
    const auto signatures = testing::extractSignatures(out);
    ASSERT_FALSE(signatures.empty());
    // Document timestamps are left out of this count, and the number pdfsig reports as valid must
    // equal it. A file signed twice, with two document timestamps, therefore still expects 2.
    int cades = 0;
    for (const auto& signature : signatures) {
      if (signature.subFilter != "/ETSI.CAdES.detached") continue;
      ++cades;
      std::string openssl;
      EXPECT_TRUE(testing::opensslVerifiesCms(signature, &openssl)) << openssl;
    }
    const auto report = testing::runPdfsig(out);
    EXPECT_EQ(report.valid, cades) << report.output;
  }

  const std::string& tsaRootPem() {
    // Read once and kept for the whole process, which relies on lab_ having the same TSA root in
    // each test.
    static const std::string pem = lab_.pki().get(lab::kTsaRootCa).pem();
    return pem;
  }

  // A signature timestamp covers the SHA-256 of the signature value, not the document, so the
  // digest is passed with the flag set to true. It looks at the first signature in the file, which
  // suits files signed once.
  void expectSignatureTimestampVerifies(const Bytes& pdf) {
    const auto signatures = testing::extractSignatures(pdf);
    const Bytes& signatureCms = signatures.front().cms;
    const auto value = signatureValueOf(signatureCms);
    ASSERT_TRUE(value);
    // The token is the attribute's value: find it in the unsigned attributes.
    const auto signerInfo = asn1::readElement(asn1::readElement(signatureCms).children()[1].content)
                                .children()
                                .back()
                                .children()[0]
                                .children();
    // 0xA1 is the constructed context tag [1], which marks a SignerInfo's unsigned attributes;
    // they come last when present.
    ASSERT_EQ(signerInfo.back().tag, 0xA1);
    // An attribute is a SEQUENCE of an OID and a SET of values, so child 1 is the SET and the
    // first element in its content is the token.
    const auto attribute = asn1::readElements(signerInfo.back().content).at(0).children();
    const auto token = asn1::readElement(attribute.at(1).content);
    std::string output;
    EXPECT_TRUE(testing::opensslVerifiesTimestamp(token.encoded, calculateSha256(*value), true,
                                                  tsaRootPem(), &output))
        << output;
  }

  // Here the timestamp covers the document bytes themselves, so the signed content is passed with
  // the flag set to false. Use it on files with one document timestamp: each one found must reach
  // the end of the file, which an earlier one no longer does after another update.
  void expectDocumentTimestampVerifies(const Bytes& pdf) {
    bool found = false;
    for (const auto& signature : testing::extractSignatures(pdf)) {
      if (signature.subFilter != "/ETSI.RFC3161") continue;
      found = true;
      std::string output;
      EXPECT_TRUE(testing::opensslVerifiesTimestamp(signature.cms, signature.signedContent(), false,
                                                    tsaRootPem(), &output))
          << output;
      // The byte range describes the placeholder: "<" then 20480 digits then ">".
      EXPECT_EQ(pdf.at(signature.byteRange[1]), '<');
      // The first range starts at 0, so its length is also the offset of "<". The gap is 1 + 20480
      // + 1 = 20482 characters, room for a token of 10240 bytes.
      EXPECT_EQ(signature.byteRange[2] - signature.byteRange[1], 20482u);
      EXPECT_EQ(signature.byteRange[2] + signature.byteRange[3], pdf.size());
    }
    EXPECT_TRUE(found) << "no linked document timestamp";
  }

  const Bytes pdf_ = testing::makeClassicPdf();
};

TEST_F(LtvLevelsTest, EverythingReachableGivesBLtaWithVerifiableTimestampsAndDss) {
  // Must exist before the signing starts, or the line with the final level would not be captured.
  devlog::Capture log;
  const auto result = sign(pdf_);
  expectSound(pdf_, result);
  EXPECT_EQ(result.level(), SignatureLevel::padesBLTA);
  EXPECT_TRUE(result.warnings().empty());
  const Bytes& out = result.signedPdfBytes();
  expectSignatureTimestampVerifies(out);
  expectDocumentTimestampVerifies(out);

  // DSS: signer chain (3) then the TSA chain (2); OCSP for the signer, its
  // issuing CA and the TSA; no CRL since every CRL location is OCSP-covered.
  const auto dss = testing::readDss(out);
  ASSERT_TRUE(dss.linked);
  const auto& pki = lab_.pki();
  EXPECT_EQ(dss.certs,
            (std::vector<Bytes>{pki.get(lab::kSigner).der(), pki.get(lab::kIssuingCa).der(),
                                pki.get(lab::kRootCa).der(), pki.get(lab::kTsa).der(),
                                pki.get(lab::kTsaRootCa).der()}));
  EXPECT_EQ(dss.ocsps.size(), 3u);
  EXPECT_TRUE(dss.crls.empty());
  const BytesView display = result.displayPdfBytes();
  const auto signatures = testing::extractSignatures(Bytes(display.begin(), display.end()));
  ASSERT_FALSE(signatures.empty());
  // The VRI key is the uppercase SHA-256 of the signature's CMS. Taking the last signature works
  // because the display revision ends before the document timestamp is added; in the final file
  // the last one would be that timestamp.
  EXPECT_EQ(dss.vriKeys,
            std::vector<std::string>{toHexUpper(calculateSha256(signatures.back().cms))});
  // The display revision is the DSS file, which the final file extends.
  EXPECT_LT(result.displayPdfBytes().size(), out.size());
  EXPECT_TRUE(
      std::equal(result.displayPdfBytes().begin(), result.displayPdfBytes().end(), out.begin()));
  EXPECT_TRUE(log.contains("Final signature level: PAdES-B-LTA"));
}

TEST_F(LtvLevelsTest, LevelTableRowsWithFaults) {
  // One row of the level table: the fault to arrange, the two TSA addresses and the result
  // expected. An empty address means the lab's own TSA.
  struct Row {
    const char* name;
    std::function<void()> fault;
    bool failingAssembler;
    std::string signatureTsa;
    // Passed through the environment, not through the signing configuration, so it can differ from
    // signatureTsa within one signing.
    std::string documentTsa;
    SignatureLevel level;
    // Whether the last warning is about the TSA; earlier warnings are not looked at.
    bool tsaWarning;
  };
  const Row rows[] = {
      {"TSA down, assembly fails", [] {}, true, kDeadTsa, kDeadTsa, SignatureLevel::padesBB, true},
      {"timestamped, assembly fails", [] {}, true, "", "", SignatureLevel::padesBT, false},
      {"no revocation data",
       [this] {
         // With both services down, the DSS is still written with no OCSP responses or CRLs in it,
         // and the level stays at B-LT without a document timestamp.
         lab_.setFault(Endpoint::ocsp, {.httpStatus = 503});
         lab_.setFault(Endpoint::crl, {.httpStatus = 503});
       },
       false, "", "", SignatureLevel::padesBLT, false},
      {"document timestamp fails", [] {}, false, "", kDeadTsa, SignatureLevel::padesBLTV, false},
      {"TSA down entirely", [] {}, false, kDeadTsa, kDeadTsa, SignatureLevel::padesBLTV, true},
      {"TSA rejects", [this] { lab_.setFault(Endpoint::tsa, {.tsaStatus = 2}); }, false, "", "",
       SignatureLevel::padesBLTV, true},
      // Only the TSA's certificate gets a CRL (the signer's chain gets none:
      // the status check, then the two CRLs of the chain both beside the
      // signature timestamp and in the assembly, fail): that does not make
      // the signature verifiable in the long term.
      {"revocation data for the TSA only",
       [this] {
         lab_.setFault(Endpoint::ocsp, {.httpStatus = 503});
         // One CRL request for the status check, two beside the signature timestamp and two in the
         // assembly make 5. The sixth gets a real answer, so the DSS holds exactly one CRL.
         lab_.setFault(Endpoint::crl, {.count = 5, .httpStatus = 503});
       },
       false, "", "", SignatureLevel::padesBLT, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Clearing comes before the row's own fault; otherwise the 503 answers of one row would still
    // apply in the next.
    lab_.clearFaults();
    row.fault();
    // The variable belongs to the whole process, so it is set back right after the signing and
    // before the checks, which may leave the test early.
    if (!row.documentTsa.empty()) ::setenv("VELMORA_TSA_URL", row.documentTsa.c_str(), 1);
    const auto result = sign(pdf_, row.failingAssembler, row.signatureTsa);
    ::setenv("VELMORA_TSA_URL", lab_.tsaUrl().c_str(), 1);
    expectSound(pdf_, result);
    EXPECT_EQ(result.level(), row.level) << label(result.level());
    const bool warned = !result.warnings().empty() &&
                        result.warnings().back().type == SigningWarningType::tsaFallbackUsed;
    EXPECT_EQ(warned, row.tsaWarning);
    const auto dss = testing::readDss(result.signedPdfBytes());
    // This comparison and the one with padesBT below rely on the enumerators being declared in
    // rising order, with B-B and B-T before B-LT.
    EXPECT_EQ(dss.linked, row.level >= SignatureLevel::padesBLT);
    if (row.level == SignatureLevel::padesBLT) {
      EXPECT_TRUE(dss.ocsps.empty());
      EXPECT_EQ(dss.crls.size(), std::string_view(row.name) == "no revocation data" ? 0u : 1u);
      EXPECT_EQ(result.signedPdfBytes(),
                Bytes(result.displayPdfBytes().begin(), result.displayPdfBytes().end()));
    }
    // Without a document timestamp nothing follows the DSS update, so the final file and the
    // display revision are the same bytes.
    if (row.level == SignatureLevel::padesBLTV) {
      EXPECT_EQ(result.signedPdfBytes(),
                Bytes(result.displayPdfBytes().begin(), result.displayPdfBytes().end()));
    }
    // The display revision is the file as it stands after the DSS update; without a DSS there is
    // none to offer.
    if (row.level <= SignatureLevel::padesBT) {
      EXPECT_FALSE(result.hasDisplayPdfBytes());
    }
  }
}

TEST_F(LtvLevelsTest, ASignatureTimestampTooLargeForThePlaceholderIsLeftOut) {
  // Only the signature timestamp's request gets the oversized token; the
  // signature is written without it and the document timestamp still comes.
  devlog::Capture log;
  // The count lets the fault act once, on the signature timestamp, which is requested first. In
  // /Contents, 17000 bytes would take 34000 hexadecimal digits.
  lab_.setFault(Endpoint::tsa, {.count = 1, .oversizedTokenBytes = 17000});
  const auto result = sign(pdf_);
  expectSound(pdf_, result);
  EXPECT_FALSE(hasSignatureTimestamp(result.signedPdfBytes()));
  EXPECT_TRUE(log.contains("Timestamp: the CMS with its timestamp exceeds the /Contents capacity"));
  EXPECT_TRUE(std::any_of(result.warnings().begin(), result.warnings().end(), [](const auto& w) {
    return w.type == SigningWarningType::tsaFallbackUsed;
  }));
}

TEST_F(LtvLevelsTest, AStopEndsTheSigningWhereverItWaits) {
  const SigningConfig config = test::configFor(test::labSigner());
  // Before the token: it is never asked.
  {
    std::stop_source stop;
    // Requested before the engine is even built, so the engine has to look at the stop state
    // before it calls the token and not only while waiting on the network.
    stop.request_stop();
    EngineOptions options;
    options.stop = stop.get_token();
    DirEzezoz engine(std::make_unique<CertificateChainBuilder>(), options);
    auto calls = std::make_shared<std::atomic<int>>(0);
    const auto result = engine.sign(config, pdf_, test::labSigningCallback(calls));
    engine.dispose();
    ASSERT_FALSE(result.success());
    EXPECT_EQ(result.error()->message, "The signing was abandoned");
    EXPECT_EQ(calls->load(), 0);
  }
  // While a TSA drips its answer one byte a second: the exchange in flight
  // ends, and no retry follows.
  lab_.setFault(Endpoint::tsa, {.drip = true});
  std::stop_source stop;
  EngineOptions options;
  options.stop = stop.get_token();
  DirEzezoz engine(std::make_unique<CertificateChainBuilder>(), options);
  // Declared after the stop source, so it is destroyed, and thereby joined, first. Its own token
  // ends the loop if the signing returns before a TSA request was seen; without that the join
  // would hang.
  std::jthread stopper([&](std::stop_token ended) {
    // Waits for the lab to record a TSA request, so the stop falls into a running exchange. The
    // list has to be empty when the test begins, or the stop would come too early.
    while (!ended.stop_requested() && lab_.requests(Endpoint::tsa).empty()) {
      std::this_thread::sleep_for(20ms);
    }
    // Gives the slow answer time to begin, so that the stop interrupts the reading of a response.
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  const auto result = engine.sign(config, pdf_, test::labSigningCallback());
  engine.dispose();
  ASSERT_FALSE(result.success());
  EXPECT_EQ(result.error()->message, "The signing was abandoned");
  // A second request would mean the engine took the interrupted exchange for a failure and tried
  // again.
  EXPECT_EQ(lab_.requests(Endpoint::tsa).size(), 1u);
}

// B-LTA needs revocation data for the chains but not of a particular kind: with OCSP failing
// throughout, one CRL for each of the three certificates below a root is enough.
TEST_F(LtvLevelsTest, CrlsFillInWhereOcspIsMissing) {
  lab_.setFault(Endpoint::ocsp, {.httpStatus = 500});
  const auto result = sign(pdf_);
  expectSound(pdf_, result);
  EXPECT_EQ(result.level(), SignatureLevel::padesBLTA);
  const auto dss = testing::readDss(result.signedPdfBytes());
  EXPECT_TRUE(dss.ocsps.empty());
  EXPECT_EQ(dss.crls.size(), 3u);  // signer's CA, root (for the issuing CA), TSA root
}

TEST_F(LtvLevelsTest, EveryFileShapeGetsALinkedDssAndDocumentTimestamp) {
  std::vector<std::pair<const char*, Bytes>> shapes;
  shapes.emplace_back("classic", testing::makeClassicPdf());
  // Files with object streams need a cross-reference stream, so here the updates for the
  // signature, the DSS and the timestamp have to continue that form instead of a classic table.
  shapes.emplace_back("object streams",
                      testing::rewriteWithObjectStreams(testing::makeClassicPdf()));
  testing::PdfFixtureOptions inlineForm;
  // Puts the form dictionary into the catalog instead of an object of its own, so adding the
  // signature field means rewriting the catalog.
  inlineForm.inlineAcroForm = true;
  shapes.emplace_back("inline form",
                      testing::rewriteWithObjectStreams(testing::makeClassicPdf(inlineForm)));
  testing::PdfFixtureOptions rotated;
  rotated.rotate = 270;
  shapes.emplace_back("rotated", testing::makeClassicPdf(rotated));
  for (const auto& [name, pdf] : shapes) {
    SCOPED_TRACE(name);
    const auto result = sign(pdf);
    expectSound(pdf, result);
    EXPECT_EQ(result.level(), SignatureLevel::padesBLTA);
    EXPECT_TRUE(testing::readDss(result.signedPdfBytes()).linked);
    expectDocumentTimestampVerifies(result.signedPdfBytes());
  }
}

TEST_F(LtvLevelsTest, ResigningABLtaFileKeepsBothSignaturesAndMergesTheDss) {
  const Bytes first = sign(pdf_).signedPdfBytes();
  const auto firstDss = testing::readDss(first);
  const auto second = sign(first);
  expectSound(first, second);
  EXPECT_EQ(second.level(), SignatureLevel::padesBLTA);
  const Bytes& out = second.signedPdfBytes();
  EXPECT_EQ(testing::runPdfsig(out).valid, 2);
  const auto dss = testing::readDss(out);
  ASSERT_TRUE(dss.linked);
  // The DSS gets one VRI entry per CAdES signature. The first signing's key must survive, or its
  // validation data would lose its link to that signature.
  EXPECT_EQ(dss.vriKeys.size(), 2u);
  for (const std::string& key : firstDss.vriKeys) {
    EXPECT_NE(std::find(dss.vriKeys.begin(), dss.vriKeys.end(), key), dss.vriKeys.end());
  }
  EXPECT_EQ(dss.certs.size(), firstDss.certs.size());  // the same certificates, stored once
  // Responses are added to the earlier ones, not put in their place: 3 from the first signing
  // become 6.
  EXPECT_EQ(dss.ocsps.size(), firstDss.ocsps.size() * 2);
  // The earlier signature's /Contents is untouched: its bytes are a prefix.
  EXPECT_TRUE(std::equal(first.begin(), first.end(), out.begin()));
}

TEST_F(LtvLevelsTest, ARevokedSignerIsRefusedBeforeTheTokenIsAsked) {
  const Bytes serial = lab_.pki().get(lab::kSigner).serial();
  struct Row {
    const char* name;
    std::function<void()> arrange;
    // Tells on which side of the signing the revocation was noticed; both cases must end in the
    // same error.
    int tokenCalls;  // 0: refused before the PIN; 1: found out only after signing
  };
  const Row rows[] = {
      {"OCSP says revoked", [] {}, 0},
      {"OCSP down, the CRL lists it",
       [this] { lab_.setFault(Endpoint::ocsp, {.httpStatus = 503}); }, 0},
      {"both unreachable before signing, OCSP says revoked after",
       [this] {
         // Each fault is used up by the check before signing, which then has no answer and lets
         // the token be called once. The next OCSP request gets the real reply, revoked, and the
         // finished signature is not handed out.
         lab_.setFault(Endpoint::ocsp, {.count = 1, .httpStatus = 503});
         lab_.setFault(Endpoint::crl, {.count = 1, .httpStatus = 503});
       },
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    lab_.clearFaults();
    // The lab's CRL follows this status as well, which the row with OCSP down depends on. It is
    // set before arrange so that the row's faults come on top.
    lab_.setOcspStatus(serial, testing::OcspCertStatus::revoked);
    row.arrange();
    auto calls = std::make_shared<std::atomic<int>>(0);
    const auto result = sign(pdf_, false, "", calls);
    ASSERT_FALSE(result.success());
    EXPECT_EQ(result.error()->type, SigningErrorType::certificateRevoked);
    EXPECT_EQ(result.error()->message, "The signing certificate has been revoked");
    EXPECT_EQ(calls->load(), row.tokenCalls);
    EXPECT_TRUE(result.warnings().empty());
  }
  // Unreachable services never block: the signing goes on.
  lab_.setOcspStatus(serial, testing::OcspCertStatus::good);
  // Revoked stops the signing, unknown does not. With neither service answering, the signature is
  // made and only the level suffers.
  lab_.setFault(Endpoint::ocsp, {.httpStatus = 503});
  lab_.setFault(Endpoint::crl, {.httpStatus = 503});
  const auto result = sign(pdf_);
  expectSound(pdf_, result);
  EXPECT_EQ(result.level(), SignatureLevel::padesBLT);
}

TEST_F(LtvLevelsTest, ALyingTsaLowersTheLevelAndNothingUnverifiedIsEmbedded) {
  for (const char* faultText :
       {"tsa-wrong-imprint", "tsa-wrong-nonce", "tsa-bad-signature", "html", "malformed"}) {
    SCOPED_TRACE(faultText);
    lab_.clearFaults();
    // The fault has no count of its own here, and neither timestamp may succeed. The outcome must
    // match a TSA that is down: B-LTV with the fallback warning.
    lab_.setFault(Endpoint::tsa, testing::parseFaultSpec(faultText));
    const auto result = sign(pdf_);
    expectSound(pdf_, result);
    // The revocation data still went in; neither timestamp did.
    EXPECT_EQ(result.level(), SignatureLevel::padesBLTV);
    ASSERT_FALSE(result.warnings().empty());
    EXPECT_EQ(result.warnings().back().type, SigningWarningType::tsaFallbackUsed);
    EXPECT_FALSE(hasSignatureTimestamp(result.signedPdfBytes()));
    // Goes through all signatures, since a rejected token must not leave a document timestamp
    // field behind in the file.
    for (const auto& signature : testing::extractSignatures(result.signedPdfBytes())) {
      EXPECT_NE(signature.subFilter, "/ETSI.RFC3161");
    }
  }
}

TEST_F(LtvLevelsTest, ATimeStampingAuthorityNoAnchorTrustsIsNotUsed) {
  // The signer's root alone is trusted: the lab's TSA answers correctly, its
  // tokens verify, but its root is nobody's anchor here.
  const auto signerRootOnly = std::make_shared<validation::FixedTrustAnchors>(
      std::vector<Bytes>{lab_.pki().get(lab::kRootCa).der()});
  const auto result = sign(pdf_, false, "", nullptr, signerRootOnly);
  expectSound(pdf_, result);
  EXPECT_EQ(result.level(), SignatureLevel::padesBLTV);
  EXPECT_FALSE(hasSignatureTimestamp(result.signedPdfBytes()));
  // Counts only warnings that name the trust anchor. One comes from the signature timestamp and
  // one from the document timestamp, so other TSA warnings cannot make up the number.
  int said = 0;
  for (const auto& warning : result.warnings()) {
    if (warning.type == SigningWarningType::tsaFallbackUsed &&
        warning.message.find("trust anchor") != std::string::npos) {
      ++said;
    }
  }
  EXPECT_EQ(said, 2) << "the reason is in the warnings of both timestamps";
  for (const auto& signature : testing::extractSignatures(result.signedPdfBytes())) {
    EXPECT_NE(signature.subFilter, "/ETSI.RFC3161");
  }
  // With both of the lab's roots as anchors, B-LTA as before.
  const auto bothRoots = std::make_shared<validation::FixedTrustAnchors>(std::vector<Bytes>{
      lab_.pki().get(lab::kRootCa).der(), lab_.pki().get(lab::kTsaRootCa).der()});
  // The counterpart to the run above: adding the TSA's root is the only difference, so the missing
  // anchor alone caused the lower level.
  EXPECT_EQ(sign(pdf_, false, "", nullptr, bothRoots).level(), SignatureLevel::padesBLTA);
}

TEST_F(LtvLevelsTest, LyingRevocationServicesStoreNothingUnverified) {
  // Holds a fault for each revocation service and what the DSS may contain afterwards. Replies
  // that fail verification count as absent, so two lying services give the same level as two
  // unreachable ones.
  struct Row {
    const char* name;
    testing::Fault ocsp;
    testing::Fault crl;
    SignatureLevel level;
    std::size_t ocsps;
    std::size_t crls;
  };
  const Row rows[] = {
      {"badly signed OCSP, junk CRLs",
       {.ocspBadSignature = true},
       {.malformedDer = true},
       SignatureLevel::padesBLT,
       0,
       0},
      {"OCSP for another serial, CRLs signed by another key",
       {.ocspOtherSerial = true},
       {.crlBadSignature = true},
       SignatureLevel::padesBLT,
       0,
       0},
      // Every certificate but the roots falls back to a verified CRL.
      {"OCSP unsuccessful, genuine CRLs",
       {.ocspResponseStatus = 3},
       {},
       SignatureLevel::padesBLTA,
       0,
       3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    lab_.clearFaults();
    lab_.setFault(Endpoint::ocsp, row.ocsp);
    // A row without a CRL fault leaves that endpoint as clearFaults left it, answering normally.
    if (row.crl.malformedDer || row.crl.crlBadSignature) lab_.setFault(Endpoint::crl, row.crl);
    const auto result = sign(pdf_);
    expectSound(pdf_, result);
    EXPECT_EQ(result.level(), row.level);
    const auto dss = testing::readDss(result.signedPdfBytes());
    EXPECT_EQ(dss.ocsps.size(), row.ocsps);
    EXPECT_EQ(dss.crls.size(), row.crls);
    // Missing revocation data shows in the level alone; warnings stay empty even in the B-LT rows.
    EXPECT_TRUE(result.warnings().empty());
  }
}

TEST_F(LtvLevelsTest, ATsaUnderTheSignersCaAndAnotherForTheDocumentAreBothCovered) {
  // The signature timestamp from a unit under the signer's issuing CA, the
  // document timestamp from the lab's separate TSA hierarchy.
  const auto result = sign(pdf_, false, lab_.url("/tsa/issuing-ca-tsa"));
  expectSound(pdf_, result);
  ASSERT_EQ(result.level(), SignatureLevel::padesBLTA);
  EXPECT_TRUE(result.warnings().empty());
  const Bytes& out = result.signedPdfBytes();

  const auto& pki = lab_.pki();
  // Both roots are needed: the signature token chains to the signer's root and the document token
  // to the TSA's. The shared helper passes the TSA root alone, so the token is taken out and
  // checked here.
  const std::string roots = pki.get(lab::kRootCa).pem() + pki.get(lab::kTsaRootCa).pem();
  std::string all;
  // Gives openssl the intermediate and responder certificates for building paths; what it trusts
  // is passed separately as roots.
  for (const char* name : {lab::kRootCa, lab::kIssuingCa, lab::kSigner, lab::kOcspResponder,
                           lab::kTsaRootCa, lab::kTsa, lab::kIssuingCaTsa}) {
    all += pki.get(name).pem();
  }

  // Both timestamps verify against the lab's roots.
  const auto signatures = testing::extractSignatures(out);
  const auto value = signatureValueOf(signatures.front().cms);
  ASSERT_TRUE(value);
  const auto signerInfo =
      asn1::readElement(asn1::readElement(signatures.front().cms).children()[1].content)
          .children()
          .back()
          .children()[0]
          .children();
  const auto attribute = asn1::readElements(signerInfo.back().content).at(0).children();
  const auto token = asn1::readElement(attribute.at(1).content);
  std::string output;
  EXPECT_TRUE(testing::opensslVerifiesTimestamp(token.encoded, calculateSha256(*value), true, roots,
                                                &output))
      << output;
  bool documentTimestamp = false;
  for (const auto& signature : signatures) {
    if (signature.subFilter != "/ETSI.RFC3161") continue;
    documentTimestamp = true;
    EXPECT_TRUE(testing::opensslVerifiesTimestamp(signature.cms, signature.signedContent(), false,
                                                  roots, &output))
        << output;
  }
  EXPECT_TRUE(documentTimestamp);

  // Every certificate of the three chains but the roots has a stored OCSP
  // response that openssl verifies and calls good; every stored reply verifies.
  const auto dss = testing::readDss(out);
  ASSERT_TRUE(dss.linked);
  for (const char* name : {lab::kSigner, lab::kIssuingCa, lab::kIssuingCaTsa, lab::kTsa}) {
    SCOPED_TRACE(name);
    EXPECT_NE(std::find(dss.certs.begin(), dss.certs.end(), pki.get(name).der()), dss.certs.end());
    // An OCSP response identifies a certificate by its serial and hashes of its issuer's name and
    // key, so openssl needs the issuer to match the two.
    const std::string issuer = pki.get(pki.issuerOf(name)).pem();
    bool good = false;
    std::string said;
    for (const Bytes& response : dss.ocsps) {
      std::string one;
      // Responses for other certificates do not report good for this one, so a single match is
      // enough. Once it is found openssl is not run again, and said holds the output of the
      // attempts so far.
      good = good || testing::opensslOcspStatus(response, pki.get(name).pem(), issuer, roots, all,
                                                &one) == "good";
      said += one;
    }
    EXPECT_TRUE(good) << said;
  }
  // The loop above stops at the first match for a certificate; this one makes sure that no stored
  // response is left unverified.
  for (const Bytes& response : dss.ocsps) {
    EXPECT_TRUE(testing::opensslVerifiesOcsp(response, roots, all, &output)) << output;
  }
  for (const Bytes& crl : dss.crls) {
    EXPECT_TRUE(testing::opensslVerifiesCrl(crl, all, &output)) << output;
  }
}

}  // namespace
}  // namespace velmora::sigcard
