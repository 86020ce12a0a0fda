// SPDX-License-Identifier: GPL-3.0-or-later
// Files whose chain of cross-reference sections is broken after they were
// signed (a later tool wrote /Prev 0, a /Prev that points at itself or skips
// a section, an offset a few bytes off): every signature the file has is
// still listed and judged on its own revision, the file reads as changed
// after signing because only a rebuilt reading shows it, and signing it
// again repairs it by an appended section.

#include "validation_fixtures.hpp"

#include "pdf/pdf_document.hpp"
#include "testing/signed_pdf_checks.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

namespace velmora::validation::test {
namespace {

std::string textOf(const Bytes& pdf) { return std::string(pdf.begin(), pdf.end()); }

// The number after the last `key` of the text, and where its digits are.
std::pair<std::size_t, std::size_t> lastNumber(const std::string& text, const std::string& key) {
  const std::size_t at = text.rfind(key);
  if (at == std::string::npos) return {std::string::npos, 0};
  std::size_t digits = at + key.size();
  while (digits < text.size() && std::isspace(static_cast<unsigned char>(text[digits]))) ++digits;
  std::size_t end = digits;
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
  return {digits, end - digits};
}

long long numberAt(const std::string& text, std::pair<std::size_t, std::size_t> where) {
  return std::stoll(text.substr(where.first, where.second));
}

std::string withNumber(std::string text, std::pair<std::size_t, std::size_t> where,
                       long long value) {
  return text.replace(where.first, where.second, std::to_string(value));
}

// An update a later tool appends: the form object written again as it is, so
// that a reader who sees this section alone still finds the form but not the
// fields that earlier sections define.
Bytes laterUpdate(const Bytes& pdf) {
  std::smatch form;
  const std::string root = pdf::PdfDocument::open(pdf)->incrementTrailer().root;
  const std::string catalog = testing::objectText(pdf, std::stoi(root));
  EXPECT_TRUE(std::regex_search(catalog, form, std::regex("/AcroForm (\\d+) 0 R"))) << catalog;
  if (form.empty()) return pdf;
  const int number = std::stoi(form[1]);
  return testing::appendIncrementalUpdate(pdf, {{number, testing::objectText(pdf, number)}});
}

std::vector<std::string> listedFields(const Bytes& pdf) {
  std::vector<std::string> names;
  for (const auto& value : pdf::PdfDocument::open(pdf)->signatureValues()) {
    names.push_back(value.fieldName);
  }
  return names;
}

struct Breakage {
  const char* name;
  std::function<std::string(const std::string&)> apply;  // on the file with the later update
};

std::vector<Breakage> breakages() {
  return {
      {"/Prev 0", [](const std::string& t) { return withNumber(t, lastNumber(t, "/Prev"), 0); }},
      {"a /Prev that points at its own section",
       [](const std::string& t) {
         return withNumber(t, lastNumber(t, "/Prev"), numberAt(t, lastNumber(t, "startxref")));
       }},
      {"a /Prev that skips the section before",
       [](const std::string& t) {
         const auto last = lastNumber(t, "/Prev");
         const auto before = lastNumber(t.substr(0, last.first - 6), "/Prev");
         return withNumber(t, last, numberAt(t, before));
       }},
      {"a /Prev a few bytes off",
       [](const std::string& t) {
         const auto last = lastNumber(t, "/Prev");
         return withNumber(t, last, numberAt(t, last) + 2);
       }},
      {"a startxref a few bytes off",
       [](const std::string& t) {
         const auto last = lastNumber(t, "startxref");
         return withNumber(t, last, numberAt(t, last) + 3);
       }},
      {"the form's entry a few bytes off",
       [](const std::string& t) {
         // The update's one entry: the only "n\r\n" entry of its table.
         const std::size_t entry = t.rfind(" 00000 n\r\n") - 10;
         std::string out = t;
         const std::string shifted = std::to_string(std::stoll(t.substr(entry, 10)) + 2);
         return out.replace(entry, 10, std::string(10 - shifted.size(), '0') + shifted);
       }},
  };
}

class BrokenXrefChainTest : public sigcard::test::LabTest {
 protected:
  // Signed twice by the engine (each signature with its security store and
  // document timestamp), in both kinds of cross-reference section.
  static const Bytes& twice(bool streams) {
    static const Bytes classic = labSign(labSign(testing::makeClassicPdf()));
    static const Bytes compressed =
        labSign(labSign(testing::rewriteWithObjectStreams(testing::makeClassicPdf())));
    return streams ? compressed : classic;
  }
};

TEST_F(BrokenXrefChainTest, EverySignatureIsListedAndTheFileIsReadRebuilt) {
  for (const bool streams : {false, true}) {
    SCOPED_TRACE(streams ? "cross-reference streams" : "cross-reference tables");
    const Bytes& signedTwice = twice(streams);
    const std::vector<std::string> fields = listedFields(signedTwice);
    ASSERT_EQ(fields.size(), 4u) << "two signatures, two document timestamps";
    const Bytes updated = laterUpdate(signedTwice);
    ASSERT_FALSE(pdf::PdfDocument::open(updated)->wasRecovered()) << "a sound chain is no damage";
    ASSERT_EQ(listedFields(updated), fields);

    for (const Breakage& breakage : breakages()) {
      SCOPED_TRACE(breakage.name);
      const Bytes broken = bytesOf(breakage.apply(textOf(updated)));
      ASSERT_NE(broken, updated);
      const auto document = pdf::PdfDocument::open(broken);
      EXPECT_TRUE(document->wasRecovered());
      EXPECT_EQ(listedFields(broken), fields);
      int signedFields = 0;
      for (const auto& field : document->formFields()) signedFields += field.hasValue;
      EXPECT_EQ(signedFields, 4);
    }
  }

  // The last "startxref" of a file made of stream sections alone, a few
  // bytes off: QPDF on its own cannot open it at all. The last document
  // timestamp covers those bytes and breaks; it is still listed.
  std::string text = textOf(twice(true));
  const auto last = lastNumber(text, "startxref");
  const Bytes missed = bytesOf(withNumber(text, last, numberAt(text, last) - 2));
  EXPECT_TRUE(pdf::PdfDocument::open(missed)->wasRecovered());
  EXPECT_EQ(listedFields(missed), listedFields(twice(true)));
}

TEST_F(BrokenXrefChainTest, EachSignatureIsJudgedOnItsOwnRevisionAndTheRebuildIsAChange) {
  const FixedTrustAnchors anchors = labAnchors();
  const Bytes updated = laterUpdate(twice(false));
  const auto sound = validatePdf(updated, {&anchors});
  ASSERT_EQ(sound.size(), 4u);
  for (const auto& report : sound) {
    ASSERT_NE(report.status, Status::changedAfterSigning) << report.fieldName;
  }
  for (const Breakage& breakage : breakages()) {
    SCOPED_TRACE(breakage.name);
    const auto reports = validatePdf(bytesOf(breakage.apply(textOf(updated))), {&anchors});
    ASSERT_EQ(reports.size(), sound.size());
    for (std::size_t i = 0; i < reports.size(); ++i) {
      SCOPED_TRACE(reports[i].fieldName);
      // Intact (a broken one would say so first), with the signer its own
      // revision names, and changed after it: what the file shows now needs
      // a rebuilt reading.
      EXPECT_EQ(reports[i].fieldName, sound[i].fieldName);
      EXPECT_EQ(reports[i].signerName, sound[i].signerName);
      EXPECT_EQ(statusText(reports[i].status), statusText(Status::changedAfterSigning));
    }
  }
}

TEST_F(BrokenXrefChainTest, SigningSuchAFileRepairsItByAnAppendedSection) {
  const Bytes updated = laterUpdate(twice(false));
  const Bytes broken = bytesOf(breakages().front().apply(textOf(updated)));
  const Bytes again = labSign(broken);
  ASSERT_FALSE(again.empty());
  EXPECT_TRUE(std::equal(broken.begin(), broken.end(), again.begin()));
  std::string qpdf;
  EXPECT_TRUE(testing::qpdfCheckPasses(again, &qpdf)) << qpdf;
  EXPECT_FALSE(pdf::PdfDocument::open(again)->wasRecovered());
  EXPECT_EQ(listedFields(again).size(), 6u);
  // pdfsig checks the three signatures; document timestamps it does not judge.
  const auto pdfsig = testing::runPdfsig(again, {.password = "", .checkCertificates = false});
  EXPECT_EQ(pdfsig.valid, 3) << pdfsig.output;
}

}  // namespace
}  // namespace velmora::validation::test
