// Raising signatures a document already has, against the trust-services lab:
// signatures made by our engine at each reduced level and one made the way
// other programs write them (a hand-made field, a CMS from OpenSSL), extended
// to B-LTA; a B-LTA document renewed before its timestamp's authority ends
// and refused after; what cannot be raised left alone.
#include "engine/signature_extender.hpp"
#include "engine/pdf_signer.hpp"
#include "engine_fixture.hpp"
#include "handles/openssl_handles.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/signed_pdf_checks.hpp"
#include "validation/signature_validator.hpp"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace velmora::sigcard {
namespace {

using testing::Endpoint;
using validation::PadesLevel;
using validation::SignatureStatus;
namespace lab = testing::lab;

constexpr const char* kDeadTsa = "http://127.0.0.1:9/tsa";

class FailingAssembler final : public LtvAssembler {
 public:
  LtvData assemble(const std::vector<Bytes>&, BytesView) override {
    throw std::runtime_error("no validation material in this fixture");
  }
};

EngineOptions quickOptions() {
  EngineOptions options;
  options.tsaTiming = {[] { return std::chrono::steady_clock::now(); },
                       [](std::chrono::milliseconds) {}, [] { return 0.5; }};
  return options;
}

// A PDF signed as another program signs: a signature field and widget written
// by hand, its CMS made by OpenSSL (detached, CAdES signing-certificate
// attribute, no timestamp) over the byte range, with the signer's CA or
// without it, in DER or, as some programs write it, in BER with indefinite
// lengths.
Bytes signedByOpenSsl(bool withItsCa = true, bool ber = false) {
  constexpr std::size_t kHexDigits = 16384;
  int field = 0;
  testing::PdfFixtureOptions probe;
  probe.extra = [&](int first) {
    field = first;
    return std::pair<std::string, std::vector<std::string>>{"", {}};
  };
  testing::makeClassicPdf(probe);
  testing::PdfFixtureOptions options;
  options.pageExtra = "/Annots [" + std::to_string(field) + " 0 R]";
  options.extra = [&](int first) {
    const std::string value = std::to_string(first + 1) + " 0 R";
    return std::pair<std::string, std::vector<std::string>>{
        "/AcroForm << /Fields [" + std::to_string(first) + " 0 R] /SigFlags 3 >>",
        {"<< /Type /Annot /Subtype /Widget /FT /Sig /T (Other program) /F 132 /Rect [0 0 0 0] "
         "/V " +
             value + " >>",
         "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached "
         "/ByteRange [0 0000000000 0000000000 0000000000] /Contents <" +
             std::string(kHexDigits, '0') + "> >>"}};
  };
  Bytes pdf = testing::makeClassicPdf(options);
  const std::string text(pdf.begin(), pdf.end());
  const std::size_t rangeAt = text.find("[0 0000000000");
  const std::size_t open = text.find("/Contents <") + std::strlen("/Contents ");
  const std::size_t close = open + kHexDigits + 2;
  char range[64];
  std::snprintf(range, sizeof range, "[0 %010zu %010zu %010zu", open, close, pdf.size() - close);
  std::memcpy(pdf.data() + rangeAt, range, std::strlen(range));

  Bytes covered(pdf.begin(), pdf.begin() + static_cast<long>(open));
  covered.insert(covered.end(), pdf.begin() + static_cast<long>(close), pdf.end());
  const auto& pki = testing::sharedLab().pki();
  UniqueHandle<BIO> data(BIO_new_mem_buf(covered.data(), static_cast<int>(covered.size())));
  struct BorrowedStack {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
  };
  std::unique_ptr<STACK_OF(X509), BorrowedStack> extra(sk_X509_new_null());
  if (withItsCa) sk_X509_push(extra.get(), pki.get(lab::kIssuingCa).x509());
  const unsigned int flags = CMS_DETACHED | CMS_BINARY | CMS_CADES | (ber ? CMS_STREAM : 0u);
  UniqueHandle<CMS_ContentInfo> cms(CMS_sign(
      pki.get(lab::kSigner).x509(), pki.get(lab::kSigner).key(), extra.get(), data.get(), flags));
  EXPECT_TRUE(cms);
  unsigned char* der = nullptr;
  int length = 0;
  if (ber) {
    // Streamed: OpenSSL digests the content as it writes, with indefinite
    // lengths.
    UniqueHandle<BIO> content(BIO_new_mem_buf(covered.data(), static_cast<int>(covered.size())));
    UniqueHandle<BIO> out(BIO_new(BIO_s_mem()));
    EXPECT_EQ(i2d_CMS_bio_stream(out.get(), cms.get(), content.get(), static_cast<int>(flags)), 1);
    char* written = nullptr;
    length = static_cast<int>(BIO_get_mem_data(out.get(), &written));
    der = static_cast<unsigned char*>(OPENSSL_memdup(written, static_cast<std::size_t>(length)));
    EXPECT_EQ(der[1], 0x80) << "indefinite length";
  } else {
    length = i2d_CMS_ContentInfo(cms.get(), &der);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < length; ++i) {
    pdf[open + 1 + 2 * static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(kDigits[der[i] >> 4]);
    pdf[open + 2 + 2 * static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(kDigits[der[i] & 15]);
  }
  OPENSSL_free(der);
  return pdf;
}

validation::TimePoint notAfterOf(const testing::IssuedCertificate& certificate) {
  std::tm when{};
  ASN1_TIME_to_tm(X509_get0_notAfter(certificate.x509()), &when);
  return std::chrono::system_clock::from_time_t(timegm(&when));
}

class SignatureExtenderTest : public test::LabTest {
 protected:
  void TearDown() override {
    lab_.clearFaults();
    test::LabTest::TearDown();
  }

  Bytes signWithEngine(bool failingAssembler, const std::string& signatureTsa,
                       const std::string& documentTsa, std::optional<Bytes> input = std::nullopt) {
    EngineOptions options = quickOptions();
    if (failingAssembler) {
      options.ltvAssemblerFactory = [] { return std::make_unique<FailingAssembler>(); };
    }
    if (!documentTsa.empty()) ::setenv("VELMORA_TSA_URL", documentTsa.c_str(), 1);
    DirEzezoz engine(std::make_unique<CertificateChainBuilder>(), options);
    const SigningConfig config(test::labSigner(), qesIconPng(), std::nullopt, std::nullopt,
                               signatureTsa.empty() ? lab_.tsaUrl() : signatureTsa);
    auto result =
        engine.sign(config, input ? *input : testing::makeClassicPdf(), test::labSigningCallback());
    ::setenv("VELMORA_TSA_URL", lab_.tsaUrl().c_str(), 1);
    EXPECT_TRUE(result.success());
    return result.signedPdfBytes();
  }

  ExtensionResult extend(BytesView pdf) {
    SignatureExtender extender(std::make_unique<CertificateChainBuilder>(), quickOptions());
    return extender.extend(pdf);
  }

  static std::vector<validation::SignatureReport> validate(BytesView pdf) {
    const auto anchors = validation::systemAndUserTrustAnchors();
    return validation::validatePdf(pdf, {anchors.get()});
  }

  std::string roots() const {
    return lab_.pki().get(lab::kRootCa).pem() + lab_.pki().get(lab::kTsaRootCa).pem();
  }
  std::string all() const {
    std::string pem;
    for (const char* name : lab::kAllNames) {
      pem += lab_.pki().get(name).pem();
    }
    return pem;
  }

  // What every extended file must be: the input first, readable by qpdf, every
  // stored reply and timestamp accepted by OpenSSL, every signature B-LTA
  // (or `level`) with only permitted updates after it.
  void expectRaised(BytesView input, const ExtensionResult& result,
                    PadesLevel level = PadesLevel::bLTA) {
    ASSERT_EQ(result.outcome, ExtensionResult::Outcome::extended) << result.problem;
    const Bytes& out = result.output;
    ASSERT_GT(out.size(), input.size());
    EXPECT_TRUE(std::equal(input.begin(), input.end(), out.begin())) << "the input is the prefix";
    std::string output;
    EXPECT_TRUE(testing::qpdfCheckPasses(out, &output)) << output;
    const auto dss = testing::readDss(out);
    ASSERT_TRUE(dss.linked);
    for (const Bytes& response : dss.ocsps) {
      EXPECT_TRUE(testing::opensslVerifiesOcsp(response, roots(), all(), &output)) << output;
    }
    for (const Bytes& crl : dss.crls) {
      EXPECT_TRUE(testing::opensslVerifiesCrl(crl, all(), &output)) << output;
    }
    for (const auto& signature : testing::extractSignatures(out)) {
      if (signature.subFilter != "/ETSI.RFC3161") continue;
      EXPECT_TRUE(testing::opensslVerifiesTimestamp(signature.cms, signature.signedContent(), false,
                                                    roots(), &output))
          << output;
    }
    for (const auto& report : validate(out)) {
      SCOPED_TRACE(report.fieldName);
      EXPECT_TRUE(report.status == SignatureStatus::valid ||
                  report.status == SignatureStatus::validWithPermittedUpdates)
          << validation::statusText(report.status);
      if (!report.documentTimestamp) {
        EXPECT_EQ(report.level, level);
      }
    }
    for (const auto& row : result.signatures) EXPECT_EQ(row.after, level) << row.fieldName;
  }
};

TEST_F(SignatureExtenderTest, RaisesSignaturesOfEveryReducedLevelToLta) {
  struct Row {
    const char* name;
    std::function<Bytes()> make;
    PadesLevel before;
  };
  const Row rows[] = {
      {"B-B by the engine", [this] { return signWithEngine(true, kDeadTsa, kDeadTsa); },
       PadesLevel::bB},
      {"B-T by the engine", [this] { return signWithEngine(true, "", ""); }, PadesLevel::bT},
      {"validation data but no time (the TSA down at signing)",
       [this] { return signWithEngine(false, kDeadTsa, kDeadTsa); }, PadesLevel::bB},
      {"B-B by another program", [] { return signedByOpenSsl(); }, PadesLevel::bB},
      // Its CA is had over AIA, for the verdict as for the store.
      {"B-B by another program with its own certificate alone",
       [] { return signedByOpenSsl(false); }, PadesLevel::bB},
      {"B-B by another program, in BER", [] { return signedByOpenSsl(true, true); },
       PadesLevel::bB},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Bytes input = row.make();
    const auto before = validate(input);
    ASSERT_EQ(before.size(), 1u) << "one signature, no document timestamp";
    ASSERT_EQ(before[0].level, row.before) << validation::levelText(before[0].level);
    const auto result = extend(input);
    expectRaised(input, result);
    ASSERT_EQ(result.signatures.size(), 1u);
    EXPECT_EQ(result.signatures[0].before, row.before);
    EXPECT_TRUE(result.signatures[0].notes.empty()) << result.signatures[0].notes.front();
    EXPECT_TRUE(result.timestampExpiry.has_value());
  }
}

TEST_F(SignatureExtenderTest, WithTheTsaDownItStoresWhatItCanAndSaysSo) {
  const Bytes input = signWithEngine(true, "", "");  // B-T
  ::setenv("VELMORA_TSA_URL", kDeadTsa, 1);
  const auto result = extend(input);
  ::setenv("VELMORA_TSA_URL", lab_.tsaUrl().c_str(), 1);
  expectRaised(input, result, PadesLevel::bLT);
  ASSERT_EQ(result.signatures.size(), 1u);
  ASSERT_FALSE(result.signatures[0].notes.empty());
  EXPECT_EQ(result.signatures[0].notes.back().rfind("No document timestamp", 0), 0u)
      << result.signatures[0].notes.back();
}

TEST_F(SignatureExtenderTest, LeavesAloneWhatItCannotRaise) {
  // Already B-LTA: nothing to do, nothing written.
  const Bytes complete = signWithEngine(false, "", "");
  ASSERT_EQ(validate(complete).front().level, PadesLevel::bLTA);
  auto result = extend(complete);
  EXPECT_EQ(result.outcome, ExtensionResult::Outcome::unchanged);
  EXPECT_EQ(result.problem, "Every signature is already PAdES-B-LTA");
  EXPECT_TRUE(result.output.empty());

  // Changed after signing: not given a new proof of anything.
  Bytes changed = signedByOpenSsl();
  const auto signature = testing::extractSignatures(changed).front();
  changed[signature.byteRange[1] - 40] ^= 0x01;  // inside the signed bytes
  result = extend(changed);
  EXPECT_NE(result.outcome, ExtensionResult::Outcome::extended);
  EXPECT_TRUE(result.output.empty());

  // Every trust service down: certificates alone raise nothing, so nothing is written.
  lab_.setFault(Endpoint::tsa, {.httpStatus = 503});
  lab_.setFault(Endpoint::ocsp, {.httpStatus = 503});
  lab_.setFault(Endpoint::crl, {.httpStatus = 503});
  result = extend(signedByOpenSsl());
  lab_.clearFaults();
  EXPECT_EQ(result.outcome, ExtensionResult::Outcome::unchanged) << result.problem;
  EXPECT_TRUE(result.output.empty());

  // Not a PDF: a clear error.
  result = extend(Bytes{'n', 'o', 't'});
  EXPECT_EQ(result.outcome, ExtensionResult::Outcome::failed);
  EXPECT_EQ(result.problem.rfind("The file cannot be read", 0), 0u) << result.problem;
}

TEST_F(SignatureExtenderTest, TwoSignaturesGetOneStoreRevisionWithAnEntryEach) {
  const Bytes input = signWithEngine(true, kDeadTsa, kDeadTsa, signedByOpenSsl());
  const auto before = validate(input);
  ASSERT_EQ(before.size(), 2u);
  const auto result = extend(input);
  expectRaised(input, result);
  ASSERT_EQ(result.signatures.size(), 2u);
  const auto dss = testing::readDss(result.output);
  for (const auto& signature : testing::extractSignatures(input)) {
    EXPECT_NE(std::find(dss.vriKeys.begin(), dss.vriKeys.end(),
                        VriKeyCalculator::calculateVriKey(signature.cms)),
              dss.vriKeys.end());
  }
}

TEST_F(SignatureExtenderTest, ADocumentTimestampProvesTimeOnlyWhenItCounts) {
  // No signature timestamp, then the store and one document timestamp: that
  // stamp proves the time (B-LT); B-LTA needs a later one.
  const Bytes stamped = signWithEngine(false, kDeadTsa, "");
  EXPECT_EQ(validate(stamped).front().level, PadesLevel::bLT);
  // A stamp whose authority is not trusted here proves nothing.
  const validation::FixedTrustAnchors signerRootOnly(
      std::vector<Bytes>{lab_.pki().get(lab::kRootCa).der()});
  EXPECT_EQ(validation::validatePdf(stamped, {&signerRootOnly}).front().level, PadesLevel::bB);

  // A signer reported revoked gets no further proof, and nothing is written.
  lab_.setOcspStatus(lab_.pki().get(lab::kSigner).serial(), testing::OcspCertStatus::revoked);
  const auto result = extend(signedByOpenSsl());
  lab_.setOcspStatus(lab_.pki().get(lab::kSigner).serial(), testing::OcspCertStatus::good);
  EXPECT_EQ(result.outcome, ExtensionResult::Outcome::unchanged);
  EXPECT_TRUE(result.output.empty());
  ASSERT_EQ(result.signatures.size(), 1u);
  ASSERT_FALSE(result.signatures[0].notes.empty());
  EXPECT_NE(result.signatures[0].notes.front().find("revoked"), std::string::npos)
      << result.signatures[0].notes.front();
}

TEST_F(SignatureExtenderTest, RenewsAnArchiveTimestampNearItsEndButNotAfterIt) {
  // B-LTA whose document timestamp comes from an authority with a month left.
  const Bytes input = signWithEngine(false, "", lab_.url("/tsa/short-lived-tsa"));
  const auto end = notAfterOf(lab_.pki().get(lab::kShortLivedTsa));
  const auto reportsBefore = validate(input);
  const auto stampsBefore = std::count_if(reportsBefore.begin(), reportsBefore.end(),
                                          [](const auto& r) { return r.documentTimestamp; });
  ASSERT_EQ(reportsBefore.front().level, PadesLevel::bLTA);

  SignatureExtender extender(std::make_unique<CertificateChainBuilder>(), quickOptions());
  const auto result = extender.renew(input);
  expectRaised(input, result);
  const auto after = validate(result.output);
  EXPECT_EQ(
      std::count_if(after.begin(), after.end(), [](const auto& r) { return r.documentTimestamp; }),
      stampsBefore + 1);
  // The old authority's revocation data is stored before the new stamp,
  // which comes from the lab's long-lived authority.
  EXPECT_GT(testing::readDss(result.output).vriKeys.size(), testing::readDss(input).vriKeys.size());
  ASSERT_TRUE(result.timestampExpiry);
  EXPECT_EQ(*result.timestampExpiry, notAfterOf(lab_.pki().get(lab::kTsa)));

  // From the moment the authority's certificate ends, a new stamp proves
  // nothing about the old one: nothing is written, and the result says why.
  // (The renewal above ran on the real clock, a month before the end.)
  for (const validation::TimePoint now : {end, end + std::chrono::hours(24)}) {
    EngineOptions options = quickOptions();
    options.clock = [now] { return now; };
    const auto renewed =
        SignatureExtender(std::make_unique<CertificateChainBuilder>(), options).renew(input);
    EXPECT_EQ(renewed.outcome, ExtensionResult::Outcome::unchanged);
    EXPECT_TRUE(renewed.output.empty());
    EXPECT_NE(renewed.problem.find("too late"), std::string::npos) << renewed.problem;
    ASSERT_TRUE(renewed.timestampExpiry);
    EXPECT_EQ(*renewed.timestampExpiry, end);
  }

  // A document without a document timestamp has nothing to renew.
  const auto nothing = extender.renew(signedByOpenSsl());
  EXPECT_EQ(nothing.outcome, ExtensionResult::Outcome::unchanged);
}

}  // namespace
}  // namespace velmora::sigcard
