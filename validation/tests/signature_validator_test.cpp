// SPDX-License-Identifier: GPL-3.0-or-later
// The validator on the files a recipient meets: each fixture of the table
// gets its status, its level and the changes it lists; trust anchors come
// from files and folders as users keep them.

#include "validation_fixtures.hpp"

#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velmora::validation::test {
namespace {

// Compares codes alone, so whatever else a Reason carries plays no part in the match.
bool hasReason(const SignatureReport& report, ReasonCode code) {
  return std::any_of(report.reasons.begin(), report.reasons.end(),
                     [&](const Reason& reason) { return reason.code == code; });
}

// Writes one line per signature, in report order. The tests stream it into their failure messages,
// so a mismatch on one signature also shows what its neighbours got.
std::string describe(const std::vector<SignatureReport>& reports) {
  std::string out;
  for (const auto& report : reports) {
    out += report.fieldName + ": " + statusText(report.status) + ", " + levelText(report.level);
    for (const auto& reason : report.reasons) out += "; " + reasonText(reason);
    out += "\n";
  }
  return out;
}

class SignatureValidatorTest : public sigcard::test::LabTest {};

TEST_F(SignatureValidatorTest, EachFixtureGetsItsStatusLevelAndChanges) {
  for (const Row& row : fixtureTable()) {
    SCOPED_TRACE(row.name);
    // The validator takes the anchors by pointer, so this object has to outlive the call below.
    const FixedTrustAnchors anchors = labAnchors(row.onlyLabSignerRoot);
    const auto reports = validatePdf(row.pdf, {&anchors});
    // Has to be fatal: the loop indexes the row's vectors with the report's index, and reports[0]
    // is read after it. It ends the whole test, so later rows don't run once one row has the wrong
    // count.
    ASSERT_EQ(reports.size(), row.statuses.size()) << describe(reports);
    for (std::size_t i = 0; i < reports.size(); ++i) {
      // Comparing the texts instead of the enum values makes a failure print readable words.
      EXPECT_EQ(statusText(reports[i].status), statusText(row.statuses[i])) << i << "\n"
                                                                            << describe(reports);
      EXPECT_EQ(levelText(reports[i].level), levelText(row.levels[i])) << i << "\n"
                                                                       << describe(reports);
    }
    std::vector<std::string> listed;
    for (const auto& change : reports[0].changesAfter) listed.push_back(changeText(change));
    // Each expected text needs only to begin some listed change, so "page 1 content" also accepts
    // a longer text that starts that way. Changes the row doesn't name are let through, and an
    // empty list demands nothing.
    for (const std::string& change : row.changes) {
      EXPECT_TRUE(std::any_of(listed.begin(), listed.end(),
                              [&](const std::string& text) { return text.starts_with(change); }))
          << change << " not among the changes of\n"
          << describe(reports);
    }
    // A row without a reason leaves the reasons unchecked; it doesn't demand that there are none.
    if (row.reason) {
      EXPECT_TRUE(hasReason(reports[0], *row.reason)) << describe(reports);
    }
  }
}

TEST_F(SignatureValidatorTest, TheSignedRevisionIsTheFilesPrefixAndTheSignerIsNamed) {
  const Bytes signedPdf = labSign(testing::makeClassicPdf());
  // Object 6 is the page's content stream. Appending a new version under the same number changes
  // what the page shows while every signed byte stays where it was.
  const auto tampered = testing::appendIncrementalUpdate(
      signedPdf, {{6, streamObject("BT /F1 18 Tf 72 400 Td (Something else) Tj ET")}});
  const FixedTrustAnchors anchors = labAnchors();
  const auto reports = validatePdf(tampered, {&anchors});
  ASSERT_FALSE(reports.empty());
  const SignatureReport& first = reports.front();
  EXPECT_EQ(first.signerName, "Petar Petrović");
  ASSERT_GE(first.chain.size(), 3u);  // signer, issuing CA, the anchor
  EXPECT_TRUE(first.anchored);
  EXPECT_EQ(first.timeSource, TimeSource::signatureTimestamp);
  // Both times are optional, so they must be known to be set before the next line dereferences
  // them.
  ASSERT_TRUE(first.signingTime && first.claimedTime);
  EXPECT_LT(std::chrono::abs(*first.signingTime - *first.claimedTime), std::chrono::minutes(5));
  const BytesView revision = signedRevision(tampered, first);
  // Strictly smaller, because the signing run appends a security store and a document timestamp
  // after the first signature, and that signature covers neither.
  EXPECT_LT(revision.size(), signedPdf.size());
  EXPECT_TRUE(std::equal(revision.begin(), revision.end(), tampered.begin()));
  // Every report after the change lists it; the content of the signed
  // revision still says what was signed.
  for (const auto& report : reports) {
    // The replacement comes after the last revision, so it follows the document timestamp as well
    // as the signature, and both must report it.
    EXPECT_EQ(report.status, Status::changedAfterSigning) << describe(reports);
  }
  const auto original = validatePdf(signedPdf, {&anchors});
  // The update adds no signature field, so the counts must agree. The untouched file is the
  // control: it shows that the status above comes from the update and not from the signing run
  // itself.
  ASSERT_EQ(original.size(), reports.size());
  EXPECT_NE(original.front().status, Status::changedAfterSigning);
}

TEST_F(SignatureValidatorTest, WithoutAnchorsNothingIsTrustedAndHostileRangesAreBroken) {
  const Bytes signedPdf = labSign(testing::makeClassicPdf());
  const auto reports = validatePdf(signedPdf, {nullptr});
  ASSERT_FALSE(reports.empty());
  for (const auto& report : reports)
    EXPECT_EQ(report.status, Status::signerNotTrusted) << describe(reports);

  // A byte range whose gap is not the value: bytes hidden in the gap.
  Bytes hidden = prefix(signedPdf, revisionEnds(signedPdf)[1]);
  const std::string text(hidden.begin(), hidden.end());
  // The file is cut at its second revision, which leaves a single signature. The "<" in the search
  // skips the page's own /Contents entry, which is followed by an object reference.
  const std::size_t contents = text.find("/Contents <");
  ASSERT_NE(contents, std::string::npos);
  // "/Contents <" is 11 characters long, so this offset is the first hex digit of the value.
  // Overwriting one byte keeps the length, so the byte range still points at the same places, and
  // the byte lies in the gap that the digest leaves out. Only a check of the gap itself can notice
  // it.
  hidden[contents + 11] = '>';  // the string now ends at once: the gap holds more
  const FixedTrustAnchors anchors = labAnchors();
  const auto broken = validatePdf(hidden, {&anchors});
  ASSERT_EQ(broken.size(), 1u);
  EXPECT_EQ(broken[0].status, Status::broken) << describe(broken);
}

// Updates after signing that try to pass for permitted ones.
TEST_F(SignatureValidatorTest, DisguisedChangesAfterSigningAreChanges) {
  const FixedTrustAnchors anchors = labAnchors();
  // Keeps the original and the signature revision and drops the store and the document timestamp,
  // which is why the cases below expect one report.
  const auto firstRevision = [](const Bytes& pdf) { return prefix(pdf, revisionEnds(pdf)[1]); };
  // Paints the whole 595 by 842 page white and then writes a new amount on top.
  const auto whiteBox =
      streamObject("1 1 1 rg 0 0 595 842 re f BT /F1 18 Tf 72 400 Td (Pay 1000000 EUR) Tj ET");

  // 1. A second widget for the field already signed, over the whole page.
  const Bytes signedPlain = firstRevision(labSign(testing::makeClassicPdf()));
  std::string page = testing::objectText(signedPlain, 5);
  const std::size_t annots = page.find("/Annots [");
  ASSERT_NE(annots, std::string::npos);
  // "/Annots [" is 9 characters long, so the number is read from the first reference in the array,
  // here the signature's widget; stoi stops at the space after it.
  const int widget = std::stoi(page.substr(annots + 9));
  const int next = testing::nextObjectNumber(signedPlain);
  // Puts the new reference in front and keeps the existing ones, so the signed widget stays on the
  // page.
  page.replace(annots, 9, "/Annots [ " + std::to_string(next) + " 0 R ");
  // Three objects change: the page, the new widget that names the signed field as its parent, and
  // the widget's appearance. substr(3) drops the opening "<< " of the stream's dictionary, so its
  // /Length and data continue the dictionary written here.
  const Bytes secondWidget = testing::appendIncrementalUpdate(
      signedPlain, {{5, page},
                    {next, "<< /Type /Annot /Subtype /Widget /Parent " + std::to_string(widget) +
                               " 0 R /Rect [0 0 595 842] /F 4 /P 5 0 R /AP << /N " +
                               std::to_string(next + 1) + " 0 R >> >>"},
                    {next + 1,
                     "<< /Type /XObject /Subtype /Form /BBox [0 0 595 842] /Resources << /Font << "
                     "/F1 3 0 R >> >> " +
                         whiteBox.substr(3)}});

  // 2. The page moved under another parent that crops the text away.
  std::string moved = testing::objectText(signedPlain, 5);
  // Swaps exactly the 13 characters of "/Parent 2 0 R". If the page's text lacked them, replace
  // would throw std::out_of_range.
  moved.replace(moved.find("/Parent 2 0 R"), 13, "/Parent " + std::to_string(next) + " 0 R");
  // /CropBox is inherited, so the page shrinks to 100 by 100 without an entry of its own changing
  // apart from its parent.
  const Bytes newParent = testing::appendIncrementalUpdate(
      signedPlain,
      {{5, moved},
       {next, "<< /Type /Pages /Kids [5 0 R] /Count 1 /Parent 2 0 R /CropBox [0 0 100 100] >>"}});

  const std::pair<const char*, const Bytes*> cases[] = {
      {"a second widget for a signed field", &secondWidget},
      {"the page moved under another parent", &newParent},
  };
  for (const auto& [name, pdf] : cases) {
    SCOPED_TRACE(name);
    const auto reports = validatePdf(*pdf, {&anchors});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].status, Status::changedAfterSigning) << describe(reports);
  }
}

// Under "no changes" only a document timestamp may follow a certification;
// a field that only calls itself one, invisible or not, is a signature
// field added against the certifier's will.
TEST_F(SignatureValidatorTest, AFakeDocumentTimestampAfterNoChangesIsAChange) {
  const FixedTrustAnchors anchors = labAnchors();
  const Bytes filled = certifiedThenFilled(1);
  // The certified form is laid out as one revision, so its end is index 0, and the cut removes the
  // filling that follows. Files signed by the engine need index 1 instead.
  const Bytes certified = prefix(filled, revisionEnds(filled)[0]);
  const int next = testing::nextObjectNumber(certified);
  const std::string field = std::to_string(next) + " 0 R";
  std::string catalog = testing::objectText(certified, 1);
  // The new field is entered both in the form's field list and in the page's annotations, each
  // time right after the 9 characters that open the array.
  catalog.insert(catalog.find("/Fields [") + 9, " " + field + " ");
  std::string page = testing::objectText(certified, 5);
  page.insert(page.find("/Annots [") + 9, " " + field + " ");
  // The value has the type and subfilter of a document timestamp but nothing behind them: its
  // range covers 20 bytes of the file, and <3000> is an empty DER sequence, not a timestamp token.
  const Bytes faked = testing::appendIncrementalUpdate(
      certified,
      {{1, catalog},
       {5, page},
       {next,
        "<< /Type /Annot /Subtype /Widget /FT /Sig /T (DocTS) /F 132 /P 5 0 R /Rect [0 0 "
        "0 0] /V " +
            std::to_string(next + 1) + " 0 R >>"},
       {next + 1,
        "<< /Type /DocTimeStamp /SubFilter /ETSI.RFC3161 /ByteRange [0 10 20 10] /Contents "
        "<3000> >>"}});
  const auto reports = validatePdf(faked, {&anchors});
  // Looked up by field name, since the added field may bring a report of its own.
  const auto certification = std::find_if(
      reports.begin(), reports.end(),
      [](const SignatureReport& report) { return report.fieldName == "Certification"; });
  ASSERT_NE(certification, reports.end()) << describe(reports);
  EXPECT_EQ(certification->certificationPermission, 1);
  EXPECT_EQ(certification->status, Status::changedAfterSigning) << describe(reports);
}

TEST(TrustAnchors, FilesFoldersAndTheSettingAreRead) {
  testing::TempDir dir;
  const auto& pki = testing::sharedLab().pki();
  const auto& root = pki.get(testing::lab::kRootCa);
  const auto& tsaRoot = pki.get(testing::lab::kTsaRootCa);
  std::filesystem::create_directories(dir.path() / "config" / "velmora-pdf-signer" / "trust");
  testing::writeBytes(dir.path() / "config" / "velmora-pdf-signer" / "trust" / "root.pem",
                      bytesOf(root.pem()));
  // Holds a real PEM certificate, so nothing but its name can keep it out.
  testing::writeBytes(dir.path() / "config" / "velmora-pdf-signer" / "trust" / "notes.txt",
                      bytesOf(tsaRoot.pem()));
  testing::writeBytes(dir.path() / "both.pem", bytesOf(root.pem() + tsaRoot.pem()));
  testing::writeBytes(dir.path() / "tsa.der", tsaRoot.der());
  testing::writeBytes(dir.path() / "junk.pem",
                      bytesOf("-----BEGIN CERTIFICATE-----\nnot base64\n"));

  // One PEM file may hold several certificates, and each becomes an anchor.
  EXPECT_EQ(FileTrustAnchors({dir.path() / "both.pem"}).anchors().size(), 2u);
  EXPECT_EQ(FileTrustAnchors({dir.path() / "tsa.der"}).anchors(),
            std::vector<Bytes>{tsaRoot.der()});
  // Unreadable and absent files add no anchors, and neither makes the call fail.
  EXPECT_TRUE(
      FileTrustAnchors({dir.path() / "junk.pem", dir.path() / "missing.pem"}).anchors().empty());

  // Copied into a string because the pointer from getenv may not survive the setenv calls below.
  std::optional<std::string> previous;
  if (const char* held = std::getenv("VELMORA_TRUST_ANCHORS")) previous = held;
  ::setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
  ::setenv("VELMORA_TRUST_ANCHORS",
           ((dir.path() / "tsa.der").string() + "::" + (dir.path() / "nothing").string()).c_str(),
           1);
  // Read while both variables are set. The setting separates its paths with colons; here it also
  // has an empty entry, from "::", and a path that doesn't exist, and the DER root must still be
  // found.
  const auto anchors = systemAndUserTrustAnchors()->anchors();
  // A variable that was not set before is removed again, since an empty value would not be the
  // same state.
  if (previous) {
    ::setenv("VELMORA_TRUST_ANCHORS", previous->c_str(), 1);
  } else {
    ::unsetenv("VELMORA_TRUST_ANCHORS");
  }
  ::unsetenv("XDG_CONFIG_HOME");
  // The user's folder takes .pem files only (not notes.txt); the setting adds the DER root.
  EXPECT_EQ(std::count(anchors.begin(), anchors.end(), root.der()), 1);
  // A count of one shows that the root was found and that it is not listed twice.
  EXPECT_EQ(std::count(anchors.begin(), anchors.end(), tsaRoot.der()), 1);
}

}  // namespace
}  // namespace velmora::validation::test
