// The self-check the engine runs on its output before it reports success,
// against outputs that went wrong in the ways that matter.

#include "signing/output_self_check.hpp"

#include "engine_fixture.hpp"
#include "pdf_fixtures.hpp"
#include "pdf_object_writer.hpp"
#include "signing/pdf_signer.hpp"
#include "signing/qes_icon.hpp"

#include <gtest/gtest.h>

namespace velmora::sigcard {
namespace {

class OutputSelfCheckTest : public test::LabTest {
 protected:
  Bytes signedCopy(const Bytes& input) {
    DirEzezoz engine(std::make_unique<CertificateChainBuilder>());
    auto result =
        engine.sign(test::configFor(test::labSigner()), input, test::labSigningCallback());
    engine.dispose();
    return result.signedPdfBytes();
  }
  static std::set<VerifiedSignature> verified(const Bytes& pdf) {
    return verifiedSignatures(pdf, *pdf::PdfDocument::open(pdf));
  }
};

TEST_F(OutputSelfCheckTest, OutputsThatWentWrongAreCaught) {
  const Bytes input = signedCopy(testing::makeClassicPdf());
  const auto before = verified(input);
  ASSERT_EQ(before.size(), 2u);  // the signature and the document timestamp
  const Bytes output = signedCopy(input);
  EXPECT_EQ(selfCheckOutput(input, output, before, 2), std::nullopt);

  // Not the input's continuation.
  Bytes changed = output;
  changed[10] ^= 0x01;
  EXPECT_NE(selfCheckOutput(input, changed, before, 2).value_or("").find("first part"),
            std::string::npos);

  // A new signature whose value was damaged: somewhere in the last /Contents.
  Bytes damaged = output;
  const std::string_view text = textOf(damaged);
  const std::size_t contents = text.rfind("/Contents <") + 11;
  damaged[contents + 100] = damaged[contents + 100] == '0' ? '1' : '0';
  EXPECT_NE(selfCheckOutput(input, damaged, before, 2).value_or("").find("does not verify"),
            std::string::npos);

  // The CMS path alone: no document timestamp (the TSA is down), and one
  // digit of the new signature's /M changed, inside its covered bytes.
  ::setenv("VELMORA_TSA_URL", "http://127.0.0.1:9/tsa", 1);
  const SigningConfig deadTsa(test::labSigner(), qesIconPng(), std::nullopt, std::nullopt,
                              "http://127.0.0.1:9/tsa");
  DirEzezoz engine(std::make_unique<CertificateChainBuilder>());
  const auto plain = engine.sign(deadTsa, input, test::labSigningCallback());
  engine.dispose();
  ::setenv("VELMORA_TSA_URL", lab_.tsaUrl().c_str(), 1);
  ASSERT_TRUE(plain.success()) << plain.error()->message;
  Bytes redated = plain.signedPdfBytes();
  EXPECT_EQ(selfCheckOutput(input, redated, before, 1), std::nullopt);
  const std::size_t date = std::string_view(textOf(redated)).find("/M (D:", input.size()) + 8;
  redated[date] = redated[date] == '1' ? '2' : '1';
  EXPECT_NE(selfCheckOutput(input, redated, before, 1).value_or("").find("does not verify"),
            std::string::npos);

  // An update that takes the earlier signatures out of the form.
  const auto document = pdf::PdfDocument::open(output);
  pdf::PdfObjectWriter objects(document->firstNewObjectNumber());
  const auto catalog = document->catalogWith("/AcroForm", "<< /Fields [] >>");
  objects.set(catalog.number, catalog.text, catalog.generation);
  const Bytes unlinked =
      pdf::layOutIncrement(output, objects, document->incrementTrailer()).bytes;
  EXPECT_NE(selfCheckOutput(input, unlinked, before, 0).value_or("").find("no longer verifies"),
            std::string::npos);
}

}  // namespace
}  // namespace velmora::sigcard
