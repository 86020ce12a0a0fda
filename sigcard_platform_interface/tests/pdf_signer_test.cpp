/*
 * Drives the signing engine against the lab's certificates and trust services and checks the
 * errors, warnings, level and bytes it gives back. The early tests go through signAt, which makes
 * one engine with a fixed clock per call and signs in a single step with a callback in the token's
 * place. The later ones split the work: prepare yields a digest, the test signs it with the lab
 * key, and finish turns the value into a signed file. A prepared signing is moved into finish, so
 * its digest has to be read before that. The lab's request log shows which services were asked,
 * and at what stage.
 */
#include "engine/pdf_signer.hpp"

#include "devlog/dev_log.hpp"
#include "engine_fixture.hpp"
#include "exceptions/sig_card_exception.hpp"
#include "pdf/pdf_document.hpp"
#include "pdf/pdf_errors.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/signed_pdf_checks.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <variant>

namespace velmora::sigcard {
namespace {

using namespace std::chrono_literals;

// The base class supplies lab_, whose request log lets a test prove that a failure came before any
// network traffic.
class PdfSignerTest : public test::LabTest {
 protected:
  // Signs with the lab signer as if the time were now. The engine takes its time from
  // options.clock, so a test can stand at any point of the certificate's validity without issuing
  // a new one. The result is held by value and outlives the disposed engine.
  SigningResult signAt(std::chrono::system_clock::time_point now, const Bytes& pdf,
                       const SigningCallback& callback) {
    EngineOptions options;
    options.clock = [now] { return now; };
    DirEzezoz engine(std::make_unique<CertificateChainBuilder>(), options);
    auto result = engine.sign(test::configFor(test::labSigner()), pdf, callback);
    engine.dispose();
    return result;
  }

  // The default document for the tests; it carries no signature, so a test that wants the
  // earlier-signature warning has to add the marker itself.
  const Bytes pdf_ = testing::makeClassicPdf();
};

// Both ends of the validity period are exclusive: a clock exactly at notAfter gives expired, and
// one exactly at notBefore gives not yet valid. The counter is shared by both runs, so zero at the
// end means neither reached the token.
TEST_F(PdfSignerTest, InvalidCertificatesFailBeforeAnythingElse) {
  const auto certificate = test::labSigner();
  auto calls = std::make_shared<std::atomic<int>>(0);
  const auto expired = signAt(certificate.notAfter(), pdf_, test::labSigningCallback(calls));
  EXPECT_FALSE(expired.success());
  EXPECT_EQ(expired.error()->type, SigningErrorType::certificateExpired);
  EXPECT_EQ(expired.error()->message, "Certificate expired");
  EXPECT_TRUE(expired.warnings().empty());
  const auto early = signAt(certificate.notBefore(), pdf_, test::labSigningCallback(calls));
  EXPECT_EQ(early.error()->type, SigningErrorType::certificateNotYetValid);
  EXPECT_EQ(early.error()->message, "Certificate not yet valid");
  EXPECT_EQ(*calls, 0);
  EXPECT_TRUE(lab_.requests().empty());
}

TEST_F(PdfSignerTest, WarningsComeInPipelineOrder) {
  const auto certificate = test::labSigner();
  // The added text is a PDF comment, so the document gains no real signature, yet the byte search
  // still reports one. The newline keeps the marker off the last byte, where it would not be
  // found.
  const Bytes signedBefore = bytesOf(std::string(textOf(pdf_)) + "% /Type /Sig\n");
  const auto result =
      signAt(certificate.notAfter() - 10 * 24h, signedBefore, test::labSigningCallback());
  ASSERT_TRUE(result.success());
  // A lower bound, since later stages may add warnings of their own; it also stops the test before
  // the indexing below could run past the end.
  ASSERT_GE(result.warnings().size(), 2u);
  EXPECT_EQ(result.warnings()[0].type, SigningWarningType::certificateExpiringSoon);
  EXPECT_EQ(result.warnings()[0].message, "Certificate expires within 30 days");
  EXPECT_EQ(result.warnings()[1].type, SigningWarningType::existingSignaturesFound);
  EXPECT_EQ(result.warnings()[1].message, "PDF already contains signatures");
}

TEST_F(PdfSignerTest, ExistingSignatureDetectionIsAPlainByteSearch) {
  // The marker is matched as a prefix, so /SigRef counts as a signature too.
  EXPECT_TRUE(DirEzezoz::detectExistingSignatures(bytesOf("x/Type /SigRef y")));
  // The single space is part of the marker: the same two names written without it are valid PDF
  // but do not match.
  EXPECT_FALSE(DirEzezoz::detectExistingSignatures(bytesOf("x/Type/Sig y")));
  EXPECT_FALSE(DirEzezoz::detectExistingSignatures(bytesOf("/Type /Si")));
  // A match that would end on the very last byte is outside the scanned offsets.
  EXPECT_FALSE(DirEzezoz::detectExistingSignatures(bytesOf("x/Type /Sig")));
  EXPECT_TRUE(DirEzezoz::detectExistingSignatures(bytesOf("x/Type /Sig ")));
}

TEST_F(PdfSignerTest, TokenFailuresMapToTheirErrors) {
  struct Case {
    std::function<void()> raise;
    SigningErrorType type;
    std::string message;
    // Empty means the count is unknown, which is not the same as 0: 0 gives pinLocked, while 2 or
    // an empty value gives wrongPin.
    std::optional<int> retries;
  };
  // The exception's type decides the error, not its text: a plain SigCardException saying
  // USER_CANCELLED is a failed signature, and UserCancelledException is what gives
  // cancelledByUser. An exception from outside the SigCard family ends as unknown, with its
  // message kept.
  const Case cases[] = {
      {[] { throw TokenRemovedException("Token was removed"); }, SigningErrorType::tokenRemoved,
       "Token was removed", std::nullopt},
      {[] { throw PinException("PIN is locked", 0); }, SigningErrorType::pinLocked, "PIN is locked",
       0},
      {[] { throw PinException("2 PIN attempts remaining", 2); }, SigningErrorType::wrongPin,
       "2 PIN attempts remaining", 2},
      {[] { throw PinException("PIN retry count too low", std::nullopt); },
       SigningErrorType::wrongPin, "PIN retry count too low", std::nullopt},
      {[] { throw TokenNotFoundException("Token not connected"); },
       SigningErrorType::signatureCreationFailed, "Token not connected", std::nullopt},
      {[] { throw SigCardException("USER_CANCELLED"); }, SigningErrorType::signatureCreationFailed,
       "USER_CANCELLED", std::nullopt},
      {[] { throw UserCancelledException("User cancelled PIN entry"); },
       SigningErrorType::cancelledByUser, "User cancelled PIN entry", std::nullopt},
      {[] { throw std::runtime_error("boom"); }, SigningErrorType::unknown, "boom", std::nullopt},
  };
  const auto certificate = test::labSigner();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Expiring soon, so a warning is gathered before the failure and must be dropped.
    const auto result =
        signAt(certificate.notAfter() - 24h, pdf_,
               [&](const Bytes&, const Bytes&, const std::optional<std::string>&) -> Bytes {
                 // Throws in each case of the table; the return after it is there to satisfy the
                 // callback's return type.
                 c.raise();
                 return {};
               });
    ASSERT_FALSE(result.success());
    EXPECT_EQ(result.error()->type, c.type);
    EXPECT_EQ(result.error()->message, c.message);
    // Compares two optionals, so an empty count and a count of 0 are told apart.
    EXPECT_EQ(result.error()->retriesRemaining, c.retries);
    EXPECT_TRUE(result.warnings().empty());
    // A failed result still answers level(), with padesBB, so the level alone does not tell that a
    // file was signed.
    EXPECT_EQ(result.level(), SignatureLevel::padesBB);
  }
}

TEST_F(PdfSignerTest, UnreadableOrPagelessDocumentsFailAsUnknown) {
  // The real time lies within the lab certificate's validity, so the certificate check passes and
  // the document is what fails.
  const auto now = std::chrono::system_clock::now();
  const auto garbage = signAt(now, bytesOf("this is not a PDF at all"), test::labSigningCallback());
  EXPECT_EQ(garbage.error()->type, SigningErrorType::unknown);

  // A well-formed file whose page tree is empty. The offsets are real: the header takes 9 bytes,
  // so object 1 starts at 9, object 2 at 58 and the table at 110. Changing the text means counting
  // them again, or the reader may fail for a broken table instead of the missing pages.
  const Bytes noPages = bytesOf(
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages "
      "/Kids [] /Count 0 >>\nendobj\nxref\n0 3\n0000000000 65535 f\r\n0000000009 00000 n\r\n"
      "0000000058 00000 n\r\ntrailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n110\n%%EOF\n");
  const auto pageless = signAt(now, noPages, test::labSigningCallback());
  ASSERT_FALSE(pageless.success());
  EXPECT_EQ(pageless.error()->type, SigningErrorType::unknown);
  // Compares the beginning only, so the engine may add detail after the fixed text.
  EXPECT_TRUE(pageless.error()->message.starts_with(kNoPagesMessage)) << pageless.error()->message;
}

TEST_F(PdfSignerTest, ASignerWithoutAiaGivesTheLibraryAnEmptyChain) {
  testing::CertificateRequest request;
  request.subject = {{"CN", "Lonely Signer"}};
  request.keyUsage = "critical,digitalSignature,nonRepudiation";
  // Issued by the lab's issuing CA, but the request names no AIA, so the certificate does not say
  // where its issuer can be fetched.
  const auto lonely = testing::issueCertificate(request, &lab_.pki().get(testing::lab::kIssuingCa));
  const auto certificate = qesCertificateFromDer(lonely.der());
  // Must exist before the engine runs, or the log lines checked at the end would not be captured.
  devlog::Capture log;
  DirEzezoz engine(std::make_unique<CertificateChainBuilder>());
  const auto result =
      engine.sign(test::configFor(certificate), pdf_,
                  [&](const Bytes& digest, const Bytes&, const std::optional<std::string>&) {
                    // Signed with this certificate's own key: finish refuses a value that does not
                    // match the signer, so the lab signer's key would not do here.
                    return testing::signDigest(lonely.key(), digest);
                  });
  ASSERT_TRUE(result.success());
  const auto signatures = testing::extractSignatures(result.signedPdfBytes());
  ASSERT_GE(signatures.size(), 1u);
  EXPECT_TRUE(testing::opensslVerifiesCms(signatures[0]));
  EXPECT_TRUE(log.contains(
      "Certificate chain built: 1 certs (sizes: " + std::to_string(lonely.der().size()) + ")"));
  // The chain of 1 above is the signer itself; the library's count leaves the signer out, which
  // makes it 0.
  EXPECT_TRUE(log.contains("Chain certificates for the PDF library: 0"));
}

// Engines and extenders made without anchors of their own check against the
// process's one source of the system's and the user's anchors: a signing to
// B-LTA checks several chains, and none of them parses the anchors anew.
TEST_F(PdfSignerTest, EnginesShareTheProcessAnchorsAndSigningDoesNotParseThemAgain) {
  const auto shared = validation::systemAndUserTrustAnchors();
  EXPECT_EQ(withDefaults({}).trustAnchors, shared);
  // The read counter belongs to the file-backed type, so the shared source has to be cast to it.
  const auto* files = dynamic_cast<const validation::FileTrustAnchors*>(shared.get());
  ASSERT_NE(files, nullptr);
  // Taken before the counter is read, so a first load caused by this call falls into the baseline
  // and not into the signings' share.
  const auto before = shared->snapshot();
  const auto reads = files->reads();
  // Two rounds with a new engine each: if an engine read the anchors for itself, the count would
  // rise by at least 2, over the 1 allowed below.
  for (int i = 0; i < 2; ++i) {
    DirEzezoz engine(std::make_unique<CertificateChainBuilder>());
    const auto result =
        engine.sign(test::configFor(test::labSigner()), pdf_, test::labSigningCallback());
    engine.dispose();
    ASSERT_TRUE(result.success());
    EXPECT_EQ(result.level(), SignatureLevel::padesBLTA);
  }
  EXPECT_EQ(shared->snapshot(), before);
  // Each signing used to read them three times. The lab wrote its roots a
  // moment ago: once their file times settle they are read once more.
  EXPECT_LE(files->reads(), reads + 1);
}

// The signing prepare gave; fails the test when it refused.
PreparedSigning preparedOrFail(PrepareOutcome outcome) {
  // ADD_FAILURE is used because the ASSERT macros return void and cannot stand in a function with
  // a result; the throw then ends the test.
  if (const auto* refused = std::get_if<SigningResult>(&outcome)) {
    ADD_FAILURE() << "prepare refused: " << refused->error()->message;
    throw std::runtime_error("prepare refused");
  }
  return std::move(std::get<PreparedSigning>(outcome));
}

// Plays the token: signs a digest directly with the lab signer's private key, the one that belongs
// to test::labSigner().
Bytes labSignature(BytesView digest) {
  return testing::signDigest(testing::sharedLab().pki().get(testing::lab::kSigner).key(), digest);
}

TEST_F(PdfSignerTest, TheStagesGiveTheTokenWhatTheSignatureCoversAndNeedNothingOfTheDocument) {
  const auto certificate = test::labSigner();
  DirEzezoz engine(std::make_unique<CertificateChainBuilder>());
  // The document prepare read is gone once it returns: the prepared signing
  // holds all that finish needs but the input bytes, which it only reads.
  PreparedSigning prepared = preparedOrFail(engine.prepare(test::configFor(certificate), pdf_));
  EXPECT_EQ(prepared.keyId(), certificate.keyId());
  EXPECT_EQ(prepared.digest().size(), 32u);
  EXPECT_TRUE(lab_.requests(testing::Endpoint::tsa).empty()) << "no timestamp before the token";

  // Copied out first: arguments are evaluated in no fixed order, so reading the digest in the same
  // call that moves prepared could read a moved-from object.
  const Bytes digest = prepared.digest();
  const SigningResult result = engine.finish(std::move(prepared), labSignature(digest));
  engine.dispose();
  ASSERT_TRUE(result.success()) << result.error()->message;
  EXPECT_EQ(result.level(), SignatureLevel::padesBLTA);
  const Bytes& output = result.signedPdfBytes();
  // The signature is appended as an incremental update, so the input must survive unchanged as the
  // start of the output.
  EXPECT_TRUE(std::equal(pdf_.begin(), pdf_.end(), output.begin()));
  // A signature over the handed-out digest verifies: it is the digest of what
  // the CMS says was signed.
  const auto signatures = testing::extractSignatures(output);
  ASSERT_GE(signatures.size(), 1u);
  std::string opensslOutput;
  EXPECT_TRUE(testing::opensslVerifiesCms(signatures[0], &opensslOutput)) << opensslOutput;
  EXPECT_EQ(testing::runPdfsig(output).valid, 1);
}

TEST_F(PdfSignerTest, AWrongSignatureValueIsNeverReportedSigned) {
  const auto certificate = test::labSigner();
  DirEzezoz engine(std::make_unique<CertificateChainBuilder>());
  const Bytes other = testing::makeClassicPdf({.pages = 2});
  struct Case {
    const char* name;
    // Gets the digest that was prepared and returns the bad value to hand to finish in place of
    // its signature.
    std::function<Bytes(const Bytes& digest)> value;
  };
  const Case cases[] = {
      {"one bit flipped",
       [](const Bytes& digest) {
         Bytes value = labSignature(digest);
         // Flips the lowest bit of the middle byte, so the length stays right and only a real
         // check of the value can notice.
         value[value.size() / 2] ^= 0x01;
         return value;
       }},
      {"another signing's signature",
       [&](const Bytes&) {
         // A genuine signature by the right key, but over another document's digest; checking the
         // key or the length alone would accept it. It also runs a second prepare while the first
         // signing is still open.
         PreparedSigning elsewhere =
             preparedOrFail(engine.prepare(test::configFor(certificate), other));
         return labSignature(elsewhere.digest());
       }},
      {"nothing", [](const Bytes&) { return Bytes{}; }},
      {"noise of a signature's length",
       [](const Bytes& digest) { return Bytes(labSignature(digest).size(), 0x5A); }},
      {"larger than the placeholder", [](const Bytes&) { return Bytes(20000, 0x5A); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreparedSigning prepared = preparedOrFail(engine.prepare(test::configFor(certificate), pdf_));
    const Bytes value = c.value(prepared.digest());
    // Cleared after the value is made, because prepare may itself ask the lab for certificates;
    // what is logged from here on belongs to finish.
    lab_.clearRequests();
    const SigningResult result = engine.finish(std::move(prepared), value);
    ASSERT_FALSE(result.success());
    EXPECT_FALSE(result.hasDisplayPdfBytes());
    // Said as the token's fault, and found before any trust service is asked.
    EXPECT_EQ(result.error()->type, SigningErrorType::signatureCreationFailed);
    EXPECT_EQ(result.error()->message, kSignatureMismatchMessage);
    EXPECT_TRUE(lab_.requests().empty());
  }
  // A signing already handed on is refused, not followed into freed state.
  PreparedSigning prepared = preparedOrFail(engine.prepare(test::configFor(certificate), pdf_));
  const Bytes digest = prepared.digest();
  PreparedSigning handedOn = std::move(prepared);
  const SigningResult again = engine.finish(std::move(prepared), labSignature(digest));
  EXPECT_FALSE(again.success());
  EXPECT_FALSE(again.hasDisplayPdfBytes());
  engine.dispose();
}

TEST_F(PdfSignerTest, SigningsPreparedTogetherEachFinishWithTheirOwnDocument) {
  // A password-protected file and a plain one, prepared by one engine before
  // either is finished, finished the other way round: each keeps its own
  // password, warnings and earlier signatures.
  testing::TempDir dir;
  testing::writeBytes(dir / "plain.pdf", pdf_);
  const auto encrypt =
      testing::runCommand("qpdf --encrypt user owner 256 -- " + (dir / "plain.pdf").string() + " " +
                          (dir / "locked.pdf").string());
  ASSERT_EQ(encrypt.exitCode, 0) << encrypt.output;
  const Bytes locked = testing::readBytes(dir / "locked.pdf");
  // Only this document carries the marker, so the warning shows whether state leaked between the
  // two signings.
  const Bytes signedBefore = bytesOf(std::string(textOf(pdf_)) + "% /Type /Sig\n");

  const auto certificate = test::labSigner();
  DirEzezoz engine(std::make_unique<CertificateChainBuilder>());
  SigningConfig lockedConfig = test::configFor(certificate);
  lockedConfig.setDocumentPassword("user");
  PreparedSigning first = preparedOrFail(engine.prepare(lockedConfig, locked));
  PreparedSigning second =
      preparedOrFail(engine.prepare(test::configFor(certificate), signedBefore));
  EXPECT_NE(first.digest(), second.digest());

  const Bytes secondDigest = second.digest();
  // Finished in reverse order, so an engine that remembered just its latest prepare would use the
  // wrong document for the other one.
  const SigningResult plain = engine.finish(std::move(second), labSignature(secondDigest));
  const Bytes firstDigest = first.digest();
  const SigningResult protectedResult = engine.finish(std::move(first), labSignature(firstDigest));
  engine.dispose();

  ASSERT_TRUE(plain.success()) << plain.error()->message;
  ASSERT_TRUE(protectedResult.success()) << protectedResult.error()->message;
  EXPECT_EQ(plain.level(), SignatureLevel::padesBLTA);
  EXPECT_EQ(protectedResult.level(), SignatureLevel::padesBLTA);
  // Searches the whole list, since the warning's position depends on what else was gathered.
  auto warnsOfEarlierSignatures = [](const SigningResult& result) {
    return std::any_of(result.warnings().begin(), result.warnings().end(), [](const auto& w) {
      return w.type == SigningWarningType::existingSignaturesFound;
    });
  };
  EXPECT_TRUE(warnsOfEarlierSignatures(plain));
  EXPECT_FALSE(warnsOfEarlierSignatures(protectedResult));
  const Bytes& out = protectedResult.signedPdfBytes();
  EXPECT_TRUE(std::equal(locked.begin(), locked.end(), out.begin()));
  // The signed file is still encrypted, so opening it without the password must throw.
  EXPECT_THROW(pdf::PdfDocument::open(out), pdf::PasswordRequiredError);
  // Two fields: the signature and the document timestamp that the B-LTA level adds.
  EXPECT_EQ(pdf::PdfDocument::open(out, "user")->countSignedSignatureFields(), 2);
}

}  // namespace
}  // namespace velmora::sigcard
