/*
 * Checks the two updates that append validation material to a PDF: the DSS dictionary and the
 * document timestamp. injectDssDictionary returns a new buffer, or nothing when it cannot extend
 * the file, and runs on a small hand-built PDF so that its object numbers can be compared
 * literally. addDocumentTimestamp edits the caller's buffer in place, so the tests hand it a copy
 * and compare that with the untouched input. Its tokens come from the shared lab's TSA, whose
 * faults outlive a single test and are therefore cleared before each one.
 */
#include "asn1/der.hpp"
#include "devlog/dev_log.hpp"
#include "engine/document_timestamp.hpp"
#include "engine/dss_injection.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/signed_pdf_checks.hpp"
#include "testing/trust_services_lab.hpp"
#include "trust/signature_timestamp.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velmora::sigcard {
namespace {

using testing::Endpoint;

// A classic file whose catalog is spread over CR LF lines, with /Size 40.
Bytes crlfFile() {
  std::string pdf = "%PDF-1.7\r\n";
  const std::size_t catalog = pdf.size();
  pdf += "1 0 obj\r\n<<\r\n/Type /Catalog\r\n/Pages 2 0 R\r\n>>\r\nendobj\r\n";
  const std::size_t pages = pdf.size();
  pdf += "2 0 obj\r\n<< /Type /Pages /Kids [] /Count 0 >>\r\nendobj\r\n";
  const std::size_t xref = pdf.size();
  char entries[128];
  // A classic cross-reference entry must be exactly 20 bytes: 10 offset digits, a space, 5
  // generation digits, a space, the letter, and a two-byte line end. Here CR LF fills those last
  // two bytes.
  std::snprintf(entries, sizeof(entries), "%010zu 00000 n\r\n%010zu 00000 n\r\n", catalog, pages);
  pdf += "xref\r\n0 3\r\n0000000000 65535 f\r\n" + std::string(entries) +
         "trailer\r\n<< /Size 40 /Root 1 0 R /Info 2 0 R >>\r\nstartxref\r\n" +
         std::to_string(xref) + "\r\n%%EOF\r\n";
  return bytesOf(pdf);
}

// New objects start at the trailer's /Size, 40, although the file holds only two: certificates 40
// and 41, OCSP 42, CRL 43, the VRI entry 44 and the DSS 45, which makes the new /Size 46.
TEST(DssInjection, NumbersObjectsAsTheExampleAndRewritesTheCatalogFromTheObjectModel) {
  const LtvData data{DssDictionary::create({bytesOf("cert-a"), bytesOf("cert-b")},
                                           {bytesOf("ocsp")}, {bytesOf("crl")}),
                     VriEntry{std::string(64, 'A')},
                     {}};
  const Bytes input = crlfFile();
  const auto out = injectDssDictionary(data, input);
  ASSERT_TRUE(out);
  // Only the appended part is searched, so a match cannot come from the input's own objects.
  const std::string text(textOf(*out).substr(input.size()));
  EXPECT_TRUE(text.starts_with("40 0 obj\n<</Length 6>>\nstream\ncert-a\nendstream\nendobj\n"));
  EXPECT_NE(text.find("44 0 obj\n<</Cert [40 0 R 41 0 R] /OCSP [42 0 R] /CRL [43 0 R]>>\nendobj\n"),
            std::string::npos);
  EXPECT_NE(
      text.find("45 0 obj\n<</Type /DSS /Certs [40 0 R 41 0 R] /OCSPs [42 0 R] /CRLs [43 0 R] "
                "/VRI <</" +
                std::string(64, 'A') + " 44 0 R>>>>\nendobj\n"),
      std::string::npos);
  // The catalog, after the DSS, on one line with line feeds only: every entry
  // as the object model reads it, /DSS last.
  EXPECT_NE(text.find("45 0 obj"), std::string::npos);
  EXPECT_GT(text.find("1 0 obj\n<< /Pages 2 0 R /Type /Catalog /DSS 45 0 R >>\nendobj\n"),
            text.find("45 0 obj"))
      << text;
  // The input's CR LF line ends must not leak into the update through a copied catalog.
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_NE(text.find("<< /Size 46 /Root 1 0 R /Prev "), std::string::npos);
  EXPECT_NE(text.find(" /Info 2 0 R >>"), std::string::npos);

  // Without revocation material the VRI has only /Cert and the DSS no /OCSPs or /CRLs.
  const LtvData certsOnly{DssDictionary::create({bytesOf("c")}, {}, {}), VriEntry{"K"}, {}};
  const std::string plain(textOf(*injectDssDictionary(certsOnly, input)));
  EXPECT_NE(plain.find("<</Cert [40 0 R]>>"), std::string::npos);
  EXPECT_NE(plain.find("<</Type /DSS /Certs [40 0 R] /VRI <</K 41 0 R>>>>"), std::string::npos);

  // No "%%EOF": nothing to extend.
  EXPECT_FALSE(injectDssDictionary(data, bytesOf("%PDF-1.7\nstartxref\n9\n")).has_value());
  // The expected key is the SHA-256 of the three bytes as 64 upper-case hex digits.
  EXPECT_EQ(VriKeyCalculator::calculateVriKey(bytesOf("abc")),
            "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
}

class DocumentTimestampTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lab_.clearFaults();
    ::setenv("VELMORA_TSA_URL", lab_.tsaUrl().c_str(), 1);
  }
  void TearDown() override { ::unsetenv("VELMORA_TSA_URL"); }

  testing::TrustServicesLab& lab_ = testing::sharedLab();
  // The sleep function returns at once, so a retry costs no waiting time, and the constant 0.5 in
  // place of a random number keeps the runs alike.
  const TsaRetryTiming timing_{[] { return std::chrono::steady_clock::now(); },
                               [](std::chrono::milliseconds) {}, [] { return 0.5; }};
  // The lab's roots, as the shared lab makes them trusted.
  const std::shared_ptr<validation::TrustAnchorSource> anchors_ =
      validation::systemAndUserTrustAnchors();
};

// Tests both sides of the limit: a token of 10240 bytes is embedded whole, one of 10241 is
// refused.
TEST_F(DocumentTimestampTest, TokenCapacityIsTenThousandTwoHundredFortyBytes) {
  const Bytes input = testing::makeClassicPdf();
  lab_.setFault(Endpoint::tsa, {.oversizedTokenBytes = 10240});
  Bytes stampedFile = input;
  const auto token = addDocumentTimestamp(stampedFile, timing_, nullptr, anchors_.get());
  ASSERT_TRUE(token);
  const Bytes* full = &stampedFile;
  // The token written is the one reported.
  EXPECT_EQ(token->size(), 10240u);
  EXPECT_TRUE(std::equal(input.begin(), input.end(), full->begin()));
  const auto signatures = testing::extractSignatures(*full);
  ASSERT_EQ(signatures.size(), 1u);
  const auto& range = signatures[0].byteRange;
  EXPECT_EQ(full->at(range[1]), '<');
  EXPECT_EQ(full->at(range[2] - 1), '>');
  // The gap between the two signed ranges is the whole /Contents string: 10240 bytes make 20480
  // hex digits, plus the two angle brackets.
  EXPECT_EQ(range[2] - range[1], 20482u);
  // The padded numbers: 10 digits each.
  EXPECT_NE(std::string(textOf(*full))
                .find("/ByteRange [0 " + std::string(10 - std::to_string(range[1]).size(), '0') +
                      std::to_string(range[1]) + " "),
            std::string::npos);
  EXPECT_EQ(signatures[0].cms, *token);
  EXPECT_NE(full->at(range[2] - 2), '0');  // 10240 bytes fill every digit

  devlog::Capture log;
  lab_.setFault(Endpoint::tsa, {.oversizedTokenBytes = 10241});
  // A refused token leaves the file as it was.
  Bytes unchanged = input;
  EXPECT_FALSE(addDocumentTimestamp(unchanged, timing_, nullptr, anchors_.get()).has_value());
  EXPECT_EQ(unchanged, input);
  EXPECT_TRUE(log.contains("DocTimestamp: token too large (10241 > 10240)"));

  // RFC 3161 defines status 2 as rejection. This refusal has its own log message, distinct from
  // the one for size.
  lab_.setFault(Endpoint::tsa, {.tsaStatus = 2});
  EXPECT_FALSE(addDocumentTimestamp(unchanged, timing_, nullptr, anchors_.get()).has_value());
  EXPECT_EQ(unchanged, input);
  EXPECT_TRUE(log.contains("DocTimestamp: TSA returned unsuccessful response"));
}

TEST_F(DocumentTimestampTest, InlineEmptyFieldListGetsTheNewField) {
  testing::PdfFixtureOptions options;
  options.inlineAcroForm = true;
  const Bytes input = testing::makeClassicPdf(options);
  // A finished list of exactly [8 0 R] shows that the new field went into the existing empty list
  // as its sole entry.
  Bytes stamped = input;
  ASSERT_TRUE(addDocumentTimestamp(stamped, timing_, nullptr, anchors_.get()));
  const Bytes* out = &stamped;
  // /Size was 7: the dictionary is object 7, the field 8.
  EXPECT_NE(std::string(textOf(*out)).find("/Fields [8 0 R]"), std::string::npos);
  EXPECT_EQ(testing::extractSignatures(*out).size(), 1u);
}

}  // namespace
}  // namespace velmora::sigcard
