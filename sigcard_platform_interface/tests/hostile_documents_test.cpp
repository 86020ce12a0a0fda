// Documents the engine must not sign as they are, or must sign with care:
// certified documents, form trees nested past any real form, object numbers
// at the end of what PDF allows. Each ends signed with everything kept, or
// with a clear error before the token or the network is asked anything.

#include "engine/pdf_signer.hpp"
#include "engine_fixture.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/signed_pdf_checks.hpp"

#include <gtest/gtest.h>

namespace velmora::sigcard {
namespace {

// A document certified by an earlier signature with DocMDP permission `p`.
testing::PdfFixtureOptions certified(int p) {
  testing::PdfFixtureOptions options;
  // The fixture calls this with the number of the first extra object and gets back text for the
  // catalog plus the bodies of the extra objects, numbered upwards from there.
  options.extra = [p](int first) {
    // The /ByteRange of zeros and the one-byte /Contents hold no real signature. What marks the
    // file as certified is the DocMDP reference with its /P value, reached through /Perms in the
    // catalog.
    const std::string signature =
        "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /Reference [ << "
        "/Type /SigRef /TransformMethod /DocMDP /TransformParams << /Type /TransformParams /P " +
        std::to_string(p) + " /V /1.2 >> >> ] /ByteRange [0 0 0 0] /Contents <00> >>";
    return std::pair{"/Perms << /DocMDP " + std::to_string(first) + " 0 R >>",
                     std::vector<std::string>{signature}};
  };
  return options;
}

// A field tree `depth` levels deep, each level one named field.
testing::PdfFixtureOptions deepFieldTree(int depth) {
  testing::PdfFixtureOptions options;
  options.extra = [depth](int first) {
    std::vector<std::string> fields;
    // Each level is an object of its own that names the next as its only kid. With depth 3 and
    // first 7, object 7 points to 8, 8 points to 9, and 9 has no /Kids. No single object is nested
    // deeply, unlike the direct form in the test below.
    for (int level = 0; level < depth; ++level) {
      std::string field = "<< /T (f" + std::to_string(level) + ")";
      if (level + 1 < depth) field += " /Kids [" + std::to_string(first + level + 1) + " 0 R]";
      fields.push_back(field + " >>");
    }
    return std::pair{"/AcroForm << /Fields [" + std::to_string(first) + " 0 R] >>", fields};
  };
  return options;
}

class HostileDocumentsTest : public test::LabTest {};

TEST_F(HostileDocumentsTest, EachEndsSignedWithEverythingKeptOrWithAClearErrorBeforeTheToken) {
  struct Row {
    const char* name;
    testing::PdfFixtureOptions options;
    std::optional<SigningErrorType> error;  // none: signed
    std::string said;                       // in the error, or the warning
  };
  testing::PdfFixtureOptions hugeSize;
  // This gives 1,073,741,819, five below 2^30. The file has nowhere near that many objects; only
  // the trailer claims it.
  hugeSize.trailerSize = (1LL << 30) - 5;
  testing::PdfFixtureOptions lastNumbers;
  // PDF's customary limit for object numbers is 8,388,607, so a /Size of 8,388,600 leaves at most
  // eight numbers for everything signing has to add.
  lastNumbers.trailerSize = 8'388'600;
  testing::PdfFixtureOptions deepArray;
  // The brackets balance, so the array is valid syntax and its depth is the only thing wrong with
  // it.
  deepArray.pageExtra = "/VelmoraDeep " + std::string(500, '[') + std::string(500, ']');
  // A form whose fields nest 600 deep inside the form dictionary itself:
  // more than QPDF reads of one object, so the form could only be read in
  // part (and a rewrite would drop its fields).
  testing::PdfFixtureOptions deepDirectForm;
  deepDirectForm.extra = [](int first) {
    std::string fields;
    // The first loop opens a dictionary and a /Kids array per level, and the second closes the
    // same number. Two levels would give << /T (f0) /Kids [<< /T (f1) /Kids [] >>] >>, all within
    // one object.
    for (int level = 0; level < 600; ++level)
      fields += "<< /T (f" + std::to_string(level) + ") /Kids [";
    for (int level = 0; level < 600; ++level) fields += "] >>";
    return std::pair{"/AcroForm " + std::to_string(first) + " 0 R",
                     std::vector<std::string>{"<< /Fields [" + fields + "] >>"}};
  };
  // The two field trees lie on either side of the 64-level limit: 30000 levels are refused and 20
  // are signed. Of the certified rows, only permission 1 forbids a further signature; 2 and 3
  // allow it but must produce a warning.
  const Row rows[] = {
      {"a form nested 600 deep inside its dictionary", deepDirectForm,
       SigningErrorType::pdfProcessingFailed, "cannot be read completely"},
      {"certified, no changes allowed", certified(1), SigningErrorType::pdfProcessingFailed,
       "certified with no changes allowed"},
      {"certified, form filling and signing allowed", certified(2), std::nullopt,
       "The PDF is certified"},
      {"certified, annotations allowed too", certified(3), std::nullopt, "The PDF is certified"},
      {"a field tree 30000 levels deep", deepFieldTree(30000), SigningErrorType::unknown,
       "nested deeper than 64 levels"},
      {"a field tree 20 levels deep", deepFieldTree(20), std::nullopt, ""},
      {"/Size near 2^30", hugeSize, SigningErrorType::unknown, "impossible /Size"},
      {"/Size at the end of PDF's object numbers", lastNumbers, SigningErrorType::unknown,
       "no object numbers left"},
      {"a page holding an array nested 500 deep", deepArray, SigningErrorType::pdfProcessingFailed,
       "cannot be read completely"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    lab_.clearRequests();
    const Bytes input = testing::makeClassicPdf(row.options);
    // The callback keeps its own copy of this pointer, so the count can still be read here once
    // the engine is done.
    auto calls = std::make_shared<std::atomic<int>>(0);
    DirEzezoz engine(std::make_unique<CertificateChainBuilder>());
    const auto result =
        engine.sign(test::configFor(test::labSigner()), input, test::labSigningCallback(calls));
    // The result is examined after the engine is disposed, so it has to stand on its own.
    engine.dispose();
    if (row.error) {
      ASSERT_FALSE(result.success());
      EXPECT_EQ(result.error()->type, *row.error);
      EXPECT_NE(result.error()->message.find(row.said), std::string::npos)
          << result.error()->message;
      // A refusal must come before the signing callback is used, since with a real token that call
      // could already cost the user a PIN entry or a signature.
      EXPECT_EQ(calls->load(), 0);
      continue;
    }
    ASSERT_TRUE(result.success()) << result.error()->message;
    // Level B-LTA takes the signature timestamp, the validation data and the document timestamp
    // together, so a later step that failed quietly would show up here as a lower level.
    EXPECT_EQ(result.level(), SignatureLevel::padesBLTA);
    const Bytes& out = result.signedPdfBytes();
    EXPECT_TRUE(std::equal(input.begin(), input.end(), out.begin()));
    std::string qpdf;
    EXPECT_TRUE(testing::qpdfCheckPasses(out, &qpdf)) << qpdf;
    const bool warned = std::any_of(
        result.warnings().begin(), result.warnings().end(),
        [](const SigningWarning& w) { return w.type == SigningWarningType::documentCertified; });
    // For a signed row, a non-empty text means that the certification warning is expected; the
    // 20-level tree has an empty one and must not raise it.
    EXPECT_EQ(warned, !row.said.empty());
    // Every line of the input's text is still there.
    const auto after = testing::pdftotextLines(out);
    // Each input line is looked up by itself, so the output may contain further lines, such as
    // those of a visible signature.
    for (const std::string& line : testing::pdftotextLines(input)) {
      EXPECT_NE(std::find(after.begin(), after.end(), line), after.end()) << line;
    }
  }
}

TEST_F(HostileDocumentsTest, ACertifiedNoChangesDocumentCostsNoNetworkTraffic) {
  const Bytes input = testing::makeClassicPdf(certified(1));
  DirEzezoz engine(std::make_unique<CertificateChainBuilder>());
  const auto result =
      engine.sign(test::configFor(test::labSigner()), input, test::labSigningCallback());
  engine.dispose();
  EXPECT_FALSE(result.success());
  // The lab records the requests it receives, so an empty list shows that the document was refused
  // before any of its services was contacted.
  EXPECT_TRUE(lab_.requests().empty());
}

// Catalog entries every row's catalog carries, to be found unchanged after signing.
testing::PdfFixtureOptions withCatalogEntries(std::string entries) {
  testing::PdfFixtureOptions options;
  // The text is captured by value because the fixture options outlive this function's parameter.
  // No extra objects are added, so the object number passed in is ignored.
  options.extra = [entries](int) { return std::pair{entries, std::vector<std::string>{}}; };
  return options;
}

TEST_F(HostileDocumentsTest, TextThatLooksLikeObjectsNeverStandsInForThem) {
  // The fake uses the real catalog's object number but a different /Lang and an empty form. Code
  // that searched the bytes for "1 0 obj" could pick it up, and the comparison of /Lang after
  // signing would then fail.
  const std::string fakeCatalog =
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /Lang (fake) /AcroForm << /Fields [] >> >>\nendobj";
  struct Row {
    const char* name;
    Bytes input;
    std::vector<std::string> keptKeys;  // catalog entries that must survive as they were
  };
  std::vector<Row> rows;
  {
    // Drawn as text: a well-formed content stream whose bytes hold the fake.
    auto options = withCatalogEntries("/Lang (en-GB)");
    // The parentheses of /Lang (fake) are balanced, so the whole fake catalog remains one literal
    // string operand of Tj.
    options.contentExtra = "\nBT /F1 8 Tf 72 100 Td (" + fakeCatalog + ") Tj ET";
    rows.push_back({"a catalog in a content stream", testing::makeClassicPdf(options), {"/Lang"}});
  }
  {
    auto options = withCatalogEntries("/Lang (en-GB)");
    options.bodyComment = "% " + fakeCatalog;
    rows.push_back({"a catalog in a comment", testing::makeClassicPdf(options), {"/Lang"}});
  }
  // Code that ended the dictionary at the first ">>" would stop inside the /Lang string. The line
  // feed ends the comment, so /PageMode after it is a real entry and must be kept.
  rows.push_back({"'>>' in a catalog comment and in a string",
                  testing::makeClassicPdf(withCatalogEntries(
                      "/Lang (en>>GB) % a remark >> that ends nothing\n /PageMode /UseOutlines")),
                  {"/Lang", "/PageMode"}});
  {
    // Objects inside an object stream have no "obj" header in the file's bytes, so the real
    // catalog can only be reached through the cross-reference data.
    auto options = withCatalogEntries("/Lang (sr-Latn) /PageMode /UseOutlines");
    options.contentExtra = "\nBT /F1 8 Tf 72 100 Td (" + fakeCatalog + ") Tj ET";
    rows.push_back({"the catalog in an object stream, a stale plain copy in the text",
                    testing::rewriteWithObjectStreams(testing::makeClassicPdf(options)),
                    {"/Lang", "/PageMode"}});
  }
  // The real /Fields is empty, while the one inside the /DA string names object 9. No key is
  // listed as kept because /AcroForm itself has to change to take the new fields.
  rows.push_back({"a field list inside a string",
                  testing::makeClassicPdf(withCatalogEntries(
                      "/AcroForm << /Fields [] /DA (/Fields [9 0 R] /Helv 0 Tf 0 g) >>")),
                  {}});

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DirEzezoz engine(std::make_unique<CertificateChainBuilder>());
    const auto result =
        engine.sign(test::configFor(test::labSigner()), row.input, test::labSigningCallback());
    engine.dispose();
    ASSERT_TRUE(result.success()) << result.error()->message;
    EXPECT_EQ(result.level(), SignatureLevel::padesBLTA);
    const Bytes& out = result.signedPdfBytes();
    EXPECT_TRUE(std::equal(row.input.begin(), row.input.end(), out.begin()));
    std::string qpdf;
    EXPECT_TRUE(testing::qpdfCheckPasses(out, &qpdf)) << qpdf;
    // Every line of text of the input is still there.
    const auto after = testing::pdftotextLines(out);
    for (const std::string& line : testing::pdftotextLines(row.input)) {
      EXPECT_NE(std::find(after.begin(), after.end(), line), after.end()) << line;
    }
    // Both sides are read through the same helper, so the comparison is between catalog values and
    // not between their places in the file.
    for (const std::string& key : row.keptKeys) {
      EXPECT_EQ(testing::catalogEntry(out, key), testing::catalogEntry(row.input, key)) << key;
    }
    // The new signature and the document timestamp are reachable from the
    // form, and the signature verifies.
    const auto signatures = testing::extractSignatures(out);
    // One signing adds two signature dictionaries, the signer's first and the document timestamp
    // second, and the checks below rely on that order.
    ASSERT_EQ(signatures.size(), 2u);
    EXPECT_EQ(signatures[0].subFilter, "/ETSI.CAdES.detached");
    EXPECT_EQ(signatures[1].subFilter, "/ETSI.RFC3161");
    EXPECT_EQ(testing::runPdfsig(out).valid, 1);
    EXPECT_NE(testing::catalogEntry(out, "/DSS"), "");
  }
}

TEST_F(HostileDocumentsTest, DamagedFilesAreExtendedNeverRewrittenAndEarlierSignaturesStayValid) {
  auto signOnce = [](const Bytes& input) {
    DirEzezoz engine(std::make_unique<CertificateChainBuilder>());
    auto result =
        engine.sign(test::configFor(test::labSigner()), input, test::labSigningCallback());
    engine.dispose();
    return result;
  };
  const Bytes signedOnce = signOnce(testing::makeClassicPdf()).signedPdfBytes();
  // A later update by a broken tool: its startxref points nowhere.
  const std::string brokenUpdate =
      "\n3 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>\nendobj\n"
      "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 9999 /Root 1 0 R >>\n"
      "startxref\n99999999\n%%EOF\n";
  struct Row {
    const char* name;
    Bytes input;
  };
  // The 29 bytes of junk before the header make every stored offset 29 too small. The 3000 bytes
  // after the end push %%EOF out of the last 1024 bytes, where readers commonly look for it.
  const Row rows[] = {
      {"a signed file, then an update with a wrong startxref",
       concat({signedOnce, bytesOf(brokenUpdate)})},
      {"wrong cross-reference offsets",
       [] {
         Bytes pdf = testing::makeClassicPdf();
         // Every table entry points five bytes early.
         std::string text(textOf(pdf));
         const std::size_t table = text.rfind("xref\n0 ");
         // Matches entries in use only, since the free entry ends in "f". The ten digits before
         // each match are replaced by ten others, for example 0000000015 by 0000000010, so the
         // file keeps its length and the search position stays valid.
         for (std::size_t at = text.find(" 00000 n", table); at != std::string::npos;
              at = text.find(" 00000 n", at + 1)) {
           const std::size_t offset = std::stoul(text.substr(at - 10, 10)) - 5;
           char digits[16];
           std::snprintf(digits, sizeof(digits), "%010zu", offset);
           text.replace(at - 10, 10, digits);
         }
         return bytesOf(text);
       }()},
      {"junk before the header",
       concat({bytesOf("GARBAGE FROM A MAIL GATEWAY\r\n"), testing::makeClassicPdf()})},
      {"junk after the last %%EOF",
       concat({testing::makeClassicPdf(), bytesOf(std::string(3000, 'Z'))})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Counted before signing so that the later check is relative: a file with one valid signature
    // must end with two, an unsigned one with one.
    const auto before = testing::runPdfsig(row.input);
    const auto result = signOnce(row.input);
    ASSERT_TRUE(result.success()) << result.error()->message;
    const Bytes& out = result.signedPdfBytes();
    // The input is the output's prefix: nothing was rewritten.
    EXPECT_TRUE(std::equal(row.input.begin(), row.input.end(), out.begin()));
    std::string qpdf;
    EXPECT_TRUE(testing::qpdfCheckPasses(out, &qpdf)) << qpdf;
    // qpdf reports it when it has to reconstruct a cross-reference table. The damaged bytes are
    // still in the output, so the appended update must supply cross-reference data that works
    // without them.
    EXPECT_EQ(qpdf.find("reconstruct"), std::string::npos) << qpdf;
    // Every signature valid before is valid after, and the new one too.
    const auto after = testing::runPdfsig(out);
    // The count rises by one per signing, not two, even though a document timestamp is added as
    // well.
    EXPECT_EQ(after.valid, before.valid + 1) << after.output;
    EXPECT_EQ(result.level(), SignatureLevel::padesBLTA);
    // The page reads as before.
    const auto lines = testing::pdftotextLines(out);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("Velmora test page 1") != std::string::npos;
    }));
  }
}

TEST_F(HostileDocumentsTest, AFileStillBrokenAfterRecoveryGetsAClearErrorBeforeTheToken) {
  // The first input has a catalog but no /Pages, so finding its objects still yields no page. The
  // second contains no objects at all.
  const Bytes inputs[] = {
      bytesOf("%PDF-1.7\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n"
              "%%EOF\n"),
      bytesOf("%PDF-1.7\nnothing to recover here\n%%EOF\n"),
  };
  for (const Bytes& input : inputs) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    DirEzezoz engine(std::make_unique<CertificateChainBuilder>());
    const auto result =
        engine.sign(test::configFor(test::labSigner()), input, test::labSigningCallback(calls));
    engine.dispose();
    // Must stop the test on an unexpected success, because the lines below read through the error.
    ASSERT_FALSE(result.success());
    EXPECT_FALSE(result.error()->message.empty());
    EXPECT_EQ(calls->load(), 0);
  }
}

}  // namespace
}  // namespace velmora::sigcard
