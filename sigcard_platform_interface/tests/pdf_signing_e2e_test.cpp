// Signs real PDFs of different shapes and checks every output with tools that
// share no code with ours: qpdf, poppler's pdfsig and pdftoppm, openssl.

#include "asn1/der.hpp"
#include "engine/pdf_signer.hpp"
#include "engine_fixture.hpp"
#include "pdf/pdf_document.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/signed_pdf_checks.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velmora::sigcard {
namespace {

using testing::PdfFixtureOptions;

struct Shape {
  const char* name;
  Bytes pdf;
};

std::vector<Shape> shapes() {
  std::vector<Shape> out;
  out.push_back({"classic table", testing::makeClassicPdf()});
  out.push_back(
      {"object streams", testing::rewriteWithObjectStreams(testing::makeClassicPdf({.pages = 2}))});
  PdfFixtureOptions inlineForm;
  inlineForm.inlineAcroForm = true;
  out.push_back({"inline AcroForm", testing::makeClassicPdf(inlineForm)});
  PdfFixtureOptions rotated;
  rotated.rotate = 90;
  out.push_back({"rotated page", testing::makeClassicPdf(rotated)});
  PdfFixtureOptions offset;
  offset.mediaBox[0] = 100;
  offset.mediaBox[1] = 200;
  offset.mediaBox[2] = 712;
  offset.mediaBox[3] = 992;
  offset.cropBox = true;
  offset.crop[0] = 120;
  offset.crop[1] = 220;
  offset.crop[2] = 700;
  offset.crop[3] = 980;
  out.push_back({"media box away from 0 0", testing::makeClassicPdf(offset)});
  PdfFixtureOptions noNewline;
  noNewline.trailingNewline = false;
  out.push_back({"no final line break", testing::makeClassicPdf(noNewline)});
  return out;
}

// The fields with a widget on a page: the visible signatures.
std::vector<pdf::FormFieldInfo> visibleFields(const Bytes& pdf) {
  std::vector<pdf::FormFieldInfo> out;
  for (auto& field : pdf::PdfDocument::open(pdf)->formFields()) {
    if (field.bounds) out.push_back(std::move(field));
  }
  return out;
}

SigningResult signOnce(BytesView pdf, std::optional<PageRect> rect = std::nullopt) {
  // Every trust service is the lab's, the document timestamp's included.
  ::setenv("VELMORA_TSA_URL", testing::sharedLab().tsaUrl().c_str(), 1);
  DirEzezoz engine(std::make_unique<CertificateChainBuilder>());
  auto result =
      engine.sign(test::configFor(test::labSigner(), rect), pdf, test::labSigningCallback());
  engine.dispose();
  return result;
}

void expectSoundSignedFile(const Bytes& input, const Bytes& output, int expectedSignatures) {
  ASSERT_GT(output.size(), input.size());
  EXPECT_TRUE(std::equal(input.begin(), input.end(), output.begin()))
      << "the input bytes must stay at the start";
  std::string qpdfOutput;
  EXPECT_TRUE(testing::qpdfCheckPasses(output, &qpdfOutput)) << qpdfOutput;
  // pdfsig validates the CAdES signatures (the document timestamps it lists as
  // of a type it cannot check; their tokens are verified with openssl elsewhere).
  const auto report = testing::runPdfsig(output);
  EXPECT_EQ(report.valid, expectedSignatures) << report.output;

  std::vector<testing::ExtractedSignature> signatures;
  for (auto& signature : testing::extractSignatures(output)) {
    if (signature.subFilter == "/ETSI.CAdES.detached") signatures.push_back(std::move(signature));
  }
  ASSERT_EQ(signatures.size(), static_cast<std::size_t>(expectedSignatures));
  for (const auto& signature : signatures) {
    std::string opensslOutput;
    EXPECT_TRUE(testing::opensslVerifiesCms(signature, &opensslOutput)) << opensslOutput;
  }
}

TEST(PdfSigningEndToEnd, EveryShapeSignsIntoAFileThatIndependentToolsAccept) {
  for (const Shape& shape : shapes()) {
    SCOPED_TRACE(shape.name);
    const SigningResult result = signOnce(shape.pdf);
    ASSERT_TRUE(result.success()) << result.error()->message;
    const Bytes& output = result.signedPdfBytes();
    expectSoundSignedFile(shape.pdf, output, 1);

    // The badge is drawn where the field is, on the page as the user sees it.
    const auto document = pdf::PdfDocument::open(output);
    const auto fields = visibleFields(output);
    ASSERT_EQ(fields.size(), 1u);
    ASSERT_TRUE(fields[0].bounds.has_value());
    const auto bounds = *fields[0].bounds;
    EXPECT_NEAR(bounds.top, 10, 0.01);
    EXPECT_NEAR((bounds.left + bounds.right) / 2, document->pageClientSize(0).width / 2, 0.01);
    EXPECT_GT(testing::inkPixels(output, 0, bounds.left, bounds.top, bounds.right, bounds.bottom),
              200);
    // Outside the badge the header stays blank.
    EXPECT_EQ(testing::inkPixels(output, 0, 0, 0, bounds.left - 1, 50), 0);
  }
}

TEST(PdfSigningEndToEnd, SigningASignedFileKeepsTheEarlierSignatureValid) {
  const Bytes original = testing::rewriteWithObjectStreams(testing::makeClassicPdf());
  const Bytes once = signOnce(original).signedPdfBytes();
  const SigningResult twice = signOnce(once);
  ASSERT_TRUE(twice.success());
  expectSoundSignedFile(once, twice.signedPdfBytes(), 2);
  ASSERT_EQ(twice.warnings().front().type, SigningWarningType::existingSignaturesFound);
  // The second badge goes beside the first, not over it.
  const auto fields = visibleFields(twice.signedPdfBytes());
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_GT(fields[1].bounds->left, fields[0].bounds->left);
}

TEST(PdfSigningEndToEnd, CmsCarriesSigningCertificateV2AndTheChain) {
  const Bytes pdf = testing::makeClassicPdf();
  const Bytes output = signOnce(pdf).signedPdfBytes();
  const auto signatures = testing::extractSignatures(output);
  ASSERT_GE(signatures.size(), 1u);  // the signature first, then its document timestamp
  // ContentInfo -> [0] -> SignedData
  const auto signedData =
      asn1::readElement(signatures[0].cms).children().at(1).children().at(0).children();
  const auto certificates = signedData.at(3).children();
  const auto& pki = testing::sharedLab().pki();
  ASSERT_EQ(certificates.size(), 3u);  // signer, issuing CA, root, completed over AIA
  EXPECT_EQ(Bytes(certificates[0].encoded.begin(), certificates[0].encoded.end()),
            pki.get(testing::lab::kSigner).der());
  EXPECT_EQ(Bytes(certificates[1].encoded.begin(), certificates[1].encoded.end()),
            pki.get(testing::lab::kIssuingCa).der());

  const auto signerInfo = signedData.at(4).children().at(0).children();
  bool found = false;
  for (const auto& attribute : signerInfo.at(3).children()) {
    const auto parts = attribute.children();
    if (asn1::decodeOid(parts.at(0).content) != "1.2.840.113549.1.9.16.2.47") continue;
    found = true;
    const auto certId = parts.at(1).children().at(0).children().at(0).children().at(0).children();
    EXPECT_EQ(Bytes(certId.at(0).content.begin(), certId.at(0).content.end()),
              calculateSha256(pki.get(testing::lab::kSigner).der()));
  }
  EXPECT_TRUE(found) << "signing-certificate-v2 attribute missing";
}

TEST(PdfSigningEndToEnd, UserRectangleIsHonouredOnTheChosenPage) {
  const Bytes pdf = testing::makeClassicPdf({.pages = 3});
  ::setenv("VELMORA_TSA_URL", testing::sharedLab().tsaUrl().c_str(), 1);
  DirEzezoz engine(std::make_unique<CertificateChainBuilder>());
  const auto result =
      engine.sign(test::configFor(test::labSigner(), PageRect{300, 500, 100, 20}, 7), pdf,
                  test::labSigningCallback());
  ASSERT_TRUE(result.success());
  const auto fields = visibleFields(result.signedPdfBytes());
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0].pageIndex, 2);  // 7 clamped to the last page
  EXPECT_NEAR(fields[0].bounds->left, 300, 0.01);
  EXPECT_NEAR(fields[0].bounds->bottom, 520, 0.01);
  EXPECT_GT(testing::inkPixels(result.signedPdfBytes(), 2, 300, 500, 400, 520), 50);
  // Nothing of the badge shows below the 20-point rectangle.
  EXPECT_EQ(testing::inkPixels(result.signedPdfBytes(), 2, 300, 521, 400, 545), 0);
}

TEST(PdfSigningEndToEnd, OwnerProtectedFilesAreSignedEncrypted) {
  // Files that open without a password but restrict editing, as qpdf makes
  // them with each method: every new revision is encrypted with the file's
  // key, readers open the result without a password, and a second signature
  // keeps the first one valid.
  testing::TempDir dir;
  testing::writeBytes(dir / "plain.pdf", testing::makeClassicPdf());
  struct Row {
    const char* name;
    const char* arguments;
  };
  const Row rows[] = {
      {"AES-256", "256"}, {"AES-128", "128 --use-aes=y"}, {"RC4-128", "128 --use-aes=n"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto encrypt = testing::runCommand(
        std::string("qpdf --allow-weak-crypto --encrypt \"\" owner ") + row.arguments + " -- " +
        (dir / "plain.pdf").string() + " " + (dir / "protected.pdf").string());
    ASSERT_EQ(encrypt.exitCode, 0) << encrypt.output;
    const Bytes input = testing::readBytes(dir / "protected.pdf");
    const SigningResult first = signOnce(input);
    ASSERT_TRUE(first.success()) << first.error()->message;
    EXPECT_EQ(first.level(), SignatureLevel::padesBLTA);
    expectSoundSignedFile(input, first.signedPdfBytes(), 1);
    const SigningResult second = signOnce(first.signedPdfBytes());
    ASSERT_TRUE(second.success()) << second.error()->message;
    expectSoundSignedFile(first.signedPdfBytes(), second.signedPdfBytes(), 2);
    // Still encrypted, with the same dictionary: nothing was written in the clear.
    testing::writeBytes(dir / "signed.pdf", second.signedPdfBytes());
    const auto shown =
        testing::runCommand("qpdf --show-encryption " + (dir / "signed.pdf").string());
    EXPECT_NE(shown.output.find("User password = \n"), std::string::npos) << shown.output;
    const auto plainText =
        testing::runCommand("grep -c -a 'Petar' " + (dir / "signed.pdf").string());
    EXPECT_EQ(plainText.output, "0\n") << "a signer's name in the clear";
  }
}

TEST(PdfSigningEndToEnd, AnEncryptedFilesHostileTimestampRangeIsReadSafely) {
  // A document timestamp whose byte range runs past any file: its value is
  // read from the gap only when the gap lies within the file.
  const Bytes plain = testing::makeClassicPdf();
  const int field = testing::nextObjectNumber(plain);
  std::string catalog = testing::objectText(plain, 1);
  ASSERT_NE(catalog.find("/Catalog"), std::string::npos) << catalog;
  catalog.insert(catalog.rfind(">>"),
                 " /AcroForm << /Fields [" + std::to_string(field) + " 0 R] >> ");
  const Bytes hostile = testing::appendIncrementalUpdate(
      plain,
      {{field, "<< /FT /Sig /T (Stamp) /V " + std::to_string(field + 1) + " 0 R >>"},
       {field + 1,
        "<< /Type /DocTimeStamp /SubFilter /ETSI.RFC3161 /ByteRange [0 9223372036854775807 10 0] "
        "/Contents <3082> >>"},
       {1, catalog}});
  testing::TempDir dir;
  testing::writeBytes(dir / "hostile.pdf", hostile);
  const auto encrypt =
      testing::runCommand("qpdf --encrypt \"\" owner 256 -- " + (dir / "hostile.pdf").string() +
                          " " + (dir / "encrypted.pdf").string());
  ASSERT_EQ(encrypt.exitCode, 0) << encrypt.output;
  const Bytes encrypted = testing::readBytes(dir / "encrypted.pdf");
  const auto values = pdf::PdfDocument::open(encrypted)->signatureValues();
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].subFilter, "/ETSI.RFC3161");
  EXPECT_EQ(values[0].byteRange, (std::vector<long long>{0, 9223372036854775807LL, 10, 0}));
}

TEST(PdfSigningEndToEnd, PasswordFilesAreRefusedClearlyAndDamagedOnesSignedFromTheRecoveredModel) {
  testing::TempDir dir;
  testing::writeBytes(dir / "plain.pdf", testing::makeClassicPdf());
  const auto encrypt =
      testing::runCommand("qpdf --encrypt user owner 256 -- " + (dir / "plain.pdf").string() + " " +
                          (dir / "locked.pdf").string());
  ASSERT_EQ(encrypt.exitCode, 0) << encrypt.output;
  const SigningResult locked = signOnce(testing::readBytes(dir / "locked.pdf"));
  ASSERT_FALSE(locked.success());
  EXPECT_EQ(locked.error()->type, SigningErrorType::unknown);
  EXPECT_EQ(locked.error()->message, "The PDF is protected by a password: it opens only with it");

  // Every cross-reference offset off by a few bytes: QPDF rebuilds the table.
  std::string damaged(textOf(testing::makeClassicPdf()));
  const std::size_t table = damaged.find("xref\n0 ");
  for (std::size_t at = damaged.find(" 00000 n", table); at != std::string::npos;
       at = damaged.find(" 00000 n", at + 1)) {
    damaged[at - 1] = damaged[at - 1] == '9' ? '0' : static_cast<char>(damaged[at - 1] + 1);
  }
  // One wrong offset: the catalog's entry names where the next object
  // starts, so QPDF finds another object there before it rebuilds the table.
  std::string misplaced(textOf(testing::makeClassicPdf()));
  const std::size_t xref = misplaced.find("xref\n0 ");
  const std::size_t catalogEntry = misplaced.find(" 00000 n", xref);
  const std::size_t nextEntry = misplaced.find(" 00000 n", catalogEntry + 1);
  misplaced.replace(catalogEntry - 10, 10, misplaced.substr(nextEntry - 10, 10));
  for (const auto& [name, bytes] :
       {std::pair{"every offset off", bytesOf(damaged)},
        std::pair{"the catalog's offset on another object", bytesOf(misplaced)}}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(pdf::PdfDocument::open(bytes)->wasRecovered());
    const SigningResult recovered = signOnce(bytes);
    ASSERT_TRUE(recovered.success()) << recovered.error()->message;
    std::string qpdf;
    EXPECT_TRUE(testing::qpdfCheckPasses(recovered.signedPdfBytes(), &qpdf)) << qpdf;
    EXPECT_EQ(testing::runPdfsig(recovered.signedPdfBytes()).valid, 1);
  }
}

}  // namespace
}  // namespace velmora::sigcard
