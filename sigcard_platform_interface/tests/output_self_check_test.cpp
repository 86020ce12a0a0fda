// The self-check the engine runs on its output before it reports success,
// against outputs that went wrong in the ways that matter.

#include "engine/output_self_check.hpp"

#include "engine/pdf_signer.hpp"
#include "engine/qes_icon.hpp"
#include "engine_fixture.hpp"
#include "pdf/pdf_object_writer.hpp"
#include "testing/pdf_fixtures.hpp"

#include "handles/openssl_handles.hpp"
#include "testing/signed_pdf_checks.hpp"

#include <gtest/gtest.h>
#include <openssl/cms.h>
#include <functional>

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
  const Bytes unlinked = pdf::layOutIncrement(output, objects, document->incrementTrailer()).bytes;
  EXPECT_NE(selfCheckOutput(input, unlinked, before, 0)
                .value_or("")
                .find("is no longer in the document's form"),
            std::string::npos);
}

// Signed in the input's own buffer, no copy of the input is left to compare
// with: the check holds the output to the input's digest, taken before
// anything was appended, and hashes the new ranges over the output itself.
// Each fault the comparison with a copy catches is still caught.
TEST_F(OutputSelfCheckTest, AnOutputGrownInTheInputsBufferIsHeldToTheInputsDigest) {
  const Bytes input = signedCopy(testing::makeClassicPdf());
  const auto before = verified(input);
  ASSERT_EQ(before.size(), 2u);
  Bytes buffer = input;
  reserveLarge(buffer, input.size() + kSigningRoom);
  const std::uint8_t* const start = buffer.data();
  DirEzezoz engine(std::make_unique<CertificateChainBuilder>());
  const auto result = engine.sign(test::configFor(test::labSigner()), std::move(buffer),
                                  test::labSigningCallback());
  engine.dispose();
  ASSERT_TRUE(result.success()) << result.error()->message;
  const Bytes& output = result.signedPdfBytes();
  // The input's bytes were neither copied nor changed: the output grew where they lay.
  EXPECT_EQ(output.data(), start);
  ASSERT_GT(output.size(), input.size());
  EXPECT_TRUE(std::equal(input.begin(), input.end(), output.begin()));
  EXPECT_EQ(result.level(), SignatureLevel::padesBLTA);

  const pdf::PrefixDigest hashed = pdf::PrefixDigest::of(input);
  const PieceDigests pieces = PieceDigests::of(input);
  EXPECT_EQ(selfCheckOutput(hashed, output, before, 2), std::nullopt);
  EXPECT_EQ(selfCheckOutput(hashed, pieces, output, before, 2), std::nullopt);
  // A digest the engine held is not needed: the new ranges are hashed anew.
  const auto values = pdf::PdfDocument::open(output)->signatureValues();
  KnownDigests wrong;
  for (const auto& value : values) wrong[value.byteRange] = Bytes(32, 0x5A);
  EXPECT_EQ(selfCheckOutput(hashed, output, before, 2, wrong), std::nullopt);

  const std::string_view text = textOf(output);
  const std::size_t lastRange = text.rfind("/ByteRange [0 ") + 14;
  const std::size_t lastContents = text.rfind("/Contents <") + 11;
  const std::size_t lastStartXref = text.rfind("startxref") + 10;
  struct Fault {
    const char* name;
    std::function<void(Bytes&)> apply;
    const char* expected;
  };
  const Fault faults[] = {
      {"a byte of the input changed", [](Bytes& out) { out[10] ^= 0x01; }, "first part"},
      {"the input's last byte changed", [&](Bytes& out) { out[input.size() - 1] ^= 0x20; },
       "first part"},
      {"shorter than the input", [&](Bytes& out) { out.resize(input.size() - 1); }, "first part"},
      {"the last increment's cross-reference offset off",
       [&](Bytes& out) { out[lastStartXref] = out[lastStartXref] == '1' ? '2' : '1'; },
       "recovering"},
      {"the last increment cut short", [&](Bytes& out) { out.resize(lastContents + 200); }, ""},
      {"a byte range that covers other bytes",
       [&](Bytes& out) { out[lastRange + 9] = out[lastRange + 9] == '0' ? '1' : '0'; },
       "does not verify"},
      {"a new signature's value damaged",
       [&](Bytes& out) { out[lastContents + 100] = out[lastContents + 100] == '0' ? '1' : '0'; },
       "does not verify"},
  };
  for (const Fault& fault : faults) {
    Bytes damaged = output;
    fault.apply(damaged);
    // Held to the input's digest, or to its pieces (the engine's way): the
    // same faults are caught.
    for (const auto& problem : {selfCheckOutput(hashed, damaged, before, 2),
                                selfCheckOutput(hashed, pieces, damaged, before, 2)}) {
      ASSERT_TRUE(problem.has_value()) << fault.name;
      EXPECT_NE(problem->find(fault.expected), std::string::npos) << fault.name << ": " << *problem;
    }
  }
  // An empty digest proves nothing, nor pieces of other bytes.
  EXPECT_TRUE(selfCheckOutput(pdf::PrefixDigest(), output, before, 2).has_value());
  EXPECT_TRUE(selfCheckOutput(hashed, PieceDigests(), output, before, 2).has_value());
  const Bytes longer(output.begin(),
                     output.begin() + static_cast<std::ptrdiff_t>(input.size() + 1));
  EXPECT_TRUE(selfCheckOutput(hashed, PieceDigests::of(longer), output, before, 2).has_value());
}

// A file of many pieces, hashed on several cores: any byte of any piece
// changed, a byte more or less, and the bytes no longer match.
TEST(PieceDigestsTest, EveryByteOfAManyPieceFileCounts) {
  Bytes bytes(std::size_t{19} << 20);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
  const PieceDigests digests = PieceDigests::of(bytes);
  EXPECT_EQ(digests.length(), bytes.size());
  EXPECT_TRUE(digests.matches(bytes));
  for (const std::size_t at : {std::size_t{0}, (std::size_t{4} << 20) - 1, std::size_t{4} << 20,
                               std::size_t{11} << 20, bytes.size() - 1}) {
    Bytes changed = bytes;
    changed[at] ^= 0x40;
    EXPECT_FALSE(digests.matches(changed)) << "byte " << at;
  }
  EXPECT_FALSE(digests.matches(BytesView(bytes).first(bytes.size() - 1)));
  Bytes more = bytes;
  more.push_back(0);
  EXPECT_FALSE(digests.matches(more));
  EXPECT_FALSE(PieceDigests().matches(bytes));
  // No bytes at all are some bytes too.
  EXPECT_TRUE(PieceDigests::of({}).matches({}));
  EXPECT_FALSE(PieceDigests::of({}).matches(BytesView(bytes).first(1)));
}

TEST_F(OutputSelfCheckTest, AnUpdateThatChangesMoreThanASignatureAddsIsCaught) {
  const Bytes input = testing::makeClassicPdf();
  const Bytes output = signedCopy(input);
  const std::set<VerifiedSignature> none;
  ASSERT_EQ(selfCheckOutput(input, output, none, 2), std::nullopt);
  // The signature and timestamp still verify, but the page says otherwise.
  const Bytes rewritten = testing::appendIncrementalUpdate(
      output,
      {{6, "<< /Length 44 >>\nstream\nBT /F1 18 Tf 72 400 Td (Something else) Tj ET\nendstream"}});
  EXPECT_NE(selfCheckOutput(input, rewritten, none, 2).value_or("").find("page 1 content"),
            std::string::npos);

  // A digest the engine holds is used as it is: a wrong one fails the check
  // (so the file was not hashed again behind its back).
  const auto signatures = pdf::PdfDocument::open(output)->signatureValues();
  ASSERT_FALSE(signatures.empty());
  KnownDigests wrong{{signatures.front().byteRange, Bytes(32, 0x5A)}};
  EXPECT_NE(selfCheckOutput(input, output, none, 2, wrong).value_or("").find("does not verify"),
            std::string::npos);
}

// An earlier signature that was broken before (its byte range reaches past
// the file's end, as in files other programs made) keeps its status: signing
// the document is no reason to refuse, and the new signature says nothing of it.
TEST_F(OutputSelfCheckTest, ABrokenEarlierSignatureIsNoReasonToRefuse) {
  Bytes broken = signedCopy(testing::makeClassicPdf());
  ASSERT_FALSE(broken.empty());
  const std::string_view text = textOf(broken);
  const std::size_t range = text.find("/ByteRange [0 ");
  ASSERT_NE(range, std::string_view::npos);
  // "[0 aaaaaaaaaa bbbbbbbbbb cccccccccc]": the last length, far too long.
  const std::size_t length = range + std::string_view("/ByteRange [0 ").size() + 2 * 11;
  const std::string past =
      std::to_string(1'000'000'000 + std::stoll(std::string(text.substr(length, 10))));
  std::copy(past.begin(), past.end(), broken.begin() + static_cast<std::ptrdiff_t>(length));
  const auto before = signaturesOf(*pdf::PdfDocument::open(broken));
  const auto earlier = std::find_if(before.begin(), before.end(), [&](const auto& signature) {
    return signature.second.size() == 4 &&
           signature.second[2] + signature.second[3] > static_cast<long long>(broken.size());
  });
  ASSERT_NE(earlier, before.end());
  ASSERT_FALSE(verified(broken).contains(*earlier));

  DirEzezoz engine(std::make_unique<CertificateChainBuilder>());
  const auto result =
      engine.sign(test::configFor(test::labSigner()), broken, test::labSigningCallback());
  engine.dispose();
  ASSERT_TRUE(result.success()) << result.error()->message;
  const Bytes& output = result.signedPdfBytes();
  EXPECT_EQ(signaturesOf(*pdf::PdfDocument::open(output)).count(*earlier), 1u);
  EXPECT_EQ(verified(output).size(), 2u) << "the new signature and its document timestamp";
}

// The file with its last signature's CMS replaced by one OpenSSL makes over
// the same bytes with `md`, as other signing programs do.
Bytes resignedWith(const Bytes& pdf, const EVP_MD* md) {
  const auto signature = testing::extractSignatures(pdf).back();
  const Bytes content = signature.signedContent();
  const auto& signer = testing::sharedLab().pki().get(testing::lab::kSigner);
  UniqueHandle<BIO> data(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
  const unsigned flags = CMS_DETACHED | CMS_BINARY | CMS_PARTIAL;
  UniqueHandle<CMS_ContentInfo> cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
  if (!cms || CMS_add1_signer(cms.get(), signer.x509(), signer.key(), md, flags) == nullptr ||
      CMS_final(cms.get(), data.get(), nullptr, flags) != 1) {
    throw std::runtime_error("OpenSSL could not sign");
  }
  unsigned char* der = nullptr;
  const int length = i2d_CMS_ContentInfo(cms.get(), &der);
  const std::string hex = toHexLower(BytesView(der, static_cast<std::size_t>(length)));
  OPENSSL_free(der);
  Bytes out = pdf;
  const std::size_t digits = signature.byteRange[1] + 1;
  std::copy(hex.begin(), hex.end(), out.begin() + static_cast<std::ptrdiff_t>(digits));
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(digits + hex.size()),
            out.begin() + static_cast<std::ptrdiff_t>(signature.byteRange[2] - 1), '0');
  return out;
}

TEST_F(OutputSelfCheckTest, EarlierSignaturesCountWhateverTheirDigest) {
  ::setenv("VELMORA_TSA_URL", "http://127.0.0.1:9/tsa", 1);
  const SigningConfig deadTsa(test::labSigner(), qesIconPng(), std::nullopt, std::nullopt,
                              "http://127.0.0.1:9/tsa");
  DirEzezoz engine(std::make_unique<CertificateChainBuilder>());
  const auto plain = engine.sign(deadTsa, testing::makeClassicPdf(), test::labSigningCallback());
  ::setenv("VELMORA_TSA_URL", lab_.tsaUrl().c_str(), 1);
  ASSERT_TRUE(plain.success()) << plain.error()->message;
  for (const EVP_MD* md : {EVP_sha256(), EVP_sha384(), EVP_sha512()}) {
    SCOPED_TRACE(EVP_MD_get0_name(md));
    const Bytes earlier = resignedWith(plain.signedPdfBytes(), md);
    ASSERT_EQ(verified(earlier).size(), 1u);
    // The same CMS over changed bytes: one digit of the signature's /M.
    Bytes changed = earlier;
    const std::size_t date = std::string_view(textOf(changed)).rfind("/M (D:") + 8;
    changed[date] = changed[date] == '1' ? '2' : '1';
    EXPECT_TRUE(verified(changed).empty());
    // Signing such a file keeps the earlier signature among those that verify.
    const auto result =
        engine.sign(test::configFor(test::labSigner()), earlier, test::labSigningCallback());
    ASSERT_TRUE(result.success()) << result.error()->message;
    EXPECT_EQ(verified(result.signedPdfBytes()).size(), 3u);
  }
  engine.dispose();
}

}  // namespace
}  // namespace velmora::sigcard
