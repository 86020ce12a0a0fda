// SPDX-License-Identifier: GPL-3.0-or-later
// The validator on files that other programs made: the EU DSS project's
// signed PAdES files, judged against what DSS's own test suite states of
// each, and one example of every published attack family, none of which may
// read valid. The folder is the shared corpus beside the clone (or
// VELMORA_CORPUS); every file is validated offline, so the real CAs' URLs
// they carry are never asked.

#include "validation/signature_validator.hpp"

#include "pdf/pdf_errors.hpp"
#include "pdf/signature_slot.hpp"
#include "pdf/xref_chain.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

namespace velmora::validation::test {
namespace {

namespace fs = std::filesystem;

fs::path corpusFolder() {
  if (const char* set = std::getenv("VELMORA_CORPUS"); set != nullptr && *set != '\0') return set;
  return fs::path(VELMORA_SOURCE_DIR) / ".." / "shared" / "corpus";
}

Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Rows of a tab-separated table, its header left out.
std::vector<std::vector<std::string>> readTable(const fs::path& path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(path);
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    if (header) {
      header = false;
      continue;
    }
    if (line.empty()) continue;
    std::vector<std::string> cells;
    std::stringstream cellsOf(line);
    std::string cell;
    while (std::getline(cellsOf, cell, '\t')) cells.push_back(cell);
    rows.push_back(std::move(cells));
  }
  return rows;
}

// Whether the signature itself is broken: a trust or policy matter (an
// unknown signer, an expired certificate, a weak algorithm) is not integrity.
bool integrityBroken(const SignatureReport& report) {
  return std::any_of(report.reasons.begin(), report.reasons.end(), [](const Reason& reason) {
    switch (reason.code) {
      case ReasonCode::malformed:
      case ReasonCode::byteRangeInvalid:
      case ReasonCode::digestMismatch:
      case ReasonCode::signatureInvalid:
      case ReasonCode::signingCertificateMismatch:
      case ReasonCode::signedAttributesNotDer:
      case ReasonCode::digestAlgorithmInvalid:
        return true;
      default:
        return false;
    }
  });
}

bool changed(const SignatureReport& report) {
  return report.status == SignatureStatus::changedAfterSigning;
}

std::string describe(const std::vector<SignatureReport>& reports) {
  std::string out;
  for (const auto& report : reports) {
    out += "  " + report.fieldName + ": " + statusText(report.status);
    for (const auto& reason : report.reasons) out += "; " + reasonText(reason);
    out += "\n";
  }
  return out;
}

struct Verdict {
  bool readable = true;
  std::vector<SignatureReport> reports;
  std::string error;
};

Verdict judge(const fs::path& file, const TrustAnchorSource* anchors) {
  Verdict out;
  const Bytes pdf = readFile(file);
  ValidationOptions options{anchors};
  options.offline = true;
  try {
    out.reports = validatePdf(pdf, options);
  } catch (const std::exception& error) {
    out.readable = false;
    out.error = error.what();
  }
  return out;
}

// Whether a verdict agrees with the table's words on integrity; nullopt when
// the row states nothing to compare.
std::optional<bool> integrityAgrees(const std::string& stated, const Verdict& verdict) {
  const auto& reports = verdict.reports;
  const auto broken = std::count_if(reports.begin(), reports.end(), integrityBroken);
  if (stated == "every signature intact")
    return verdict.readable && !reports.empty() && broken == 0;
  if (stated == "a signature is broken") return !verdict.readable || broken > 0;
  if (stated == "the first signature intact")
    return verdict.readable && !reports.empty() && !integrityBroken(reports.front());
  if (stated == "one intact, one broken")
    return verdict.readable && broken >= 1 && static_cast<std::size_t>(broken) < reports.size();
  if (stated == "no readable signature") {
    return !verdict.readable || std::all_of(reports.begin(), reports.end(), integrityBroken);
  }
  return std::nullopt;
}

std::optional<bool> changesAgree(const std::string& stated, const Verdict& verdict) {
  const auto& reports = verdict.reports;
  if (stated == "none beyond what is permitted")
    return verdict.readable && std::none_of(reports.begin(), reports.end(), changed);
  if (stated == "a change that is not permitted")
    return verdict.readable && std::any_of(reports.begin(), reports.end(), changed);
  return std::nullopt;
}

// Where we knowingly judge otherwise than DSS's tests, and why. Reviewed:
// each entry is a decision, not a failure waiting for a fix.
struct KnownDifference {
  const char* file;
  const char* aspect;  // "integrity" or "changes"
  const char* why;
};
const KnownDifference kKnownDifferences[] = {
    {"pades-signed-annot-added.pdf", "changes",
     "a comment added after an approval signature: DSS finds no visual difference and lets it "
     "pass; pyHanko, like us, calls annotations added after signing unsafe, since one can "
     "cover what was signed"},
    {"pades-t-duplicated-doctst.pdf", "integrity",
     "the table speaks of the signature, which is intact; DSS's own test asserts that one of "
     "the two document timestamps carries a token made for other bytes (its imprint is not "
     "intact), and we call that timestamp broken as well"},
};

const KnownDifference* knownDifference(const std::string& file, const std::string& aspect) {
  for (const auto& known : kKnownDifferences) {
    if (file == known.file && aspect == known.aspect) return &known;
  }
  return nullptr;
}

TEST(RealCorpusTest, SignedFilesAgreeWithWhatTheReferenceValidatorsTestsState) {
  const fs::path folder = corpusFolder() / "signed";
  if (!fs::exists(folder / "EXPECTED.tsv")) GTEST_SKIP() << "no corpus at " << folder;
  int integrityRows = 0, integrityAgreed = 0, changeRows = 0, changeAgreed = 0;
  std::set<std::string> knownSeen;
  for (const auto& row : readTable(folder / "EXPECTED.tsv")) {
    ASSERT_GE(row.size(), 4u);
    const std::string& file = row[0];
    SCOPED_TRACE(file);
    const Verdict verdict = judge(folder / file, nullptr);
    const std::string shown =
        verdict.readable ? describe(verdict.reports) : "  not read: " + verdict.error + "\n";
    for (const auto& [aspect, agrees] :
         {std::pair{std::string("integrity"), integrityAgrees(row[2], verdict)},
          std::pair{std::string("changes"), changesAgree(row[3], verdict)}}) {
      if (!agrees) continue;
      (aspect == "integrity" ? integrityRows : changeRows)++;
      if (*agrees) (aspect == "integrity" ? integrityAgreed : changeAgreed)++;
      const KnownDifference* known = knownDifference(file, aspect);
      if (known != nullptr) {
        knownSeen.insert(file + "/" + aspect);
        EXPECT_FALSE(*agrees) << "now agrees on " << aspect
                              << ": take it off the list of known differences";
      } else {
        EXPECT_TRUE(*agrees) << "disagrees on " << aspect
                             << " (stated: " << (aspect == "integrity" ? row[2] : row[3]) << ")\n"
                             << shown;
      }
    }
  }
  std::cout << "signed/: integrity agrees on " << integrityAgreed << " of " << integrityRows
            << ", changes after signing on " << changeAgreed << " of " << changeRows << "\n";
}

TEST(RealCorpusTest, NoAttackExampleReadsValid) {
  const fs::path folder = corpusFolder() / "attacks";
  if (!fs::exists(folder / "ATTACKS.tsv")) GTEST_SKIP() << "no corpus at " << folder;
  const FixedTrustAnchors anchors(certificatesOf(readFile(folder / "root.pem")));
  int rows = 0, caught = 0;
  for (const auto& row : readTable(folder / "ATTACKS.tsv")) {
    ASSERT_GE(row.size(), 5u);
    const std::string& file = row[0];
    const std::string& field = row[1];
    SCOPED_TRACE(file + " (" + row[2] + ")");
    ++rows;
    const Verdict verdict = judge(folder / file, &anchors);
    if (!verdict.readable) {
      ++caught;  // a file nothing can read signs nothing
      continue;
    }
    const auto attacked =
        std::find_if(verdict.reports.begin(), verdict.reports.end(),
                     [&](const SignatureReport& report) { return report.fieldName == field; });
    if (attacked == verdict.reports.end()) {
      ADD_FAILURE() << "the attacked signature " << field << " is not listed\n"
                    << describe(verdict.reports);
      continue;
    }
    const bool valid = attacked->status == SignatureStatus::valid ||
                       attacked->status == SignatureStatus::validWithPermittedUpdates;
    EXPECT_FALSE(valid) << "expected: " << row[4] << "\n" << describe(verdict.reports);
    // The attack must be told for what it is, not only hidden behind trust.
    EXPECT_NE(attacked->status, SignatureStatus::signerNotTrusted) << "expected: " << row[4] << "\n"
                                                                   << describe(verdict.reports);
    if (!valid && attacked->status != SignatureStatus::signerNotTrusted) ++caught;
  }
  std::cout << "attacks/: " << caught << " of " << rows << " caught\n";
}

// The time-and-revocation examples, for what they are: a revoked signer
// with no revocation data cannot be verified (its responder, named in its
// certificate, is not asked: offline), and the responder's true "revoked"
// answer in the store, its CertID in SHA-1, makes the signature invalid.
TEST(RealCorpusTest, RevocationExamplesAreJudgedByWhatTheyHold) {
  const fs::path folder = corpusFolder() / "attacks";
  if (!fs::exists(folder / "ATTACKS.tsv")) GTEST_SKIP() << "no corpus at " << folder;
  const FixedTrustAnchors anchors(certificatesOf(readFile(folder / "root.pem")));
  const struct {
    const char* file;
    SignatureStatus status;
    ReasonCode reason;
  } cases[] = {
      {"t2a_revoked_no_data.pdf", SignatureStatus::indeterminate, ReasonCode::noRevocationData},
      {"t2c_revoked_dss_true.pdf", SignatureStatus::broken, ReasonCode::revoked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Verdict verdict = judge(folder / c.file, &anchors);
    ASSERT_TRUE(verdict.readable) << verdict.error;
    ASSERT_EQ(verdict.reports.size(), 1u) << describe(verdict.reports);
    const SignatureReport& report = verdict.reports.front();
    EXPECT_TRUE(report.anchored) << describe(verdict.reports);
    EXPECT_EQ(statusText(report.status), statusText(c.status)) << describe(verdict.reports);
    EXPECT_TRUE(std::any_of(report.reasons.begin(), report.reasons.end(),
                            [&](const Reason& reason) { return reason.code == c.reason; }))
        << describe(verdict.reports);
  }
}

// What one validation hands the next over the same bytes (the digest of
// each range, the state over the first bytes, the cross-reference scan) is
// judged as a fresh validation judges: the extender's check of its output
// rests on it. The state is taken over about half of each file, so that some
// ranges are hashed on from it and others from the first byte.
TEST(RealCorpusTest, WhatOneValidationHandsOnIsJudgedAsAFreshOne) {
  const fs::path folder = corpusFolder() / "signed";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no corpus at " << folder;
  std::size_t compared = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".pdf") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const Bytes pdf = readFile(entry.path());
    ValidationOptions fresh;
    fresh.offline = true;
    std::vector<SignatureReport> first;
    std::map<std::vector<long long>, Bytes> digests;
    pdf::CrossReferenceScan scan;
    ValidationOptions handing = fresh;
    handing.rangeDigests = &digests;
    handing.scan = &scan;
    try {
      first = validatePdf(pdf, handing);
    } catch (const std::exception&) {
      continue;  // unreadable files say nothing here
    }
    const auto state = pdf::PrefixDigest::of(BytesView(pdf).first(pdf.size() / 2));
    ValidationOptions handed = fresh;
    handed.knownDigests = &digests;
    handed.prefix = &state;
    handed.scan = &scan;
    const auto second = validatePdf(pdf, handed);
    // Only the state, no digests: every range past it is hashed on from it.
    ValidationOptions fromState = fresh;
    fromState.prefix = &state;
    const auto third = validatePdf(pdf, fromState);
    EXPECT_EQ(describe(second), describe(first));
    EXPECT_EQ(describe(third), describe(first));
    ASSERT_EQ(second.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
      EXPECT_EQ(second[i].level, first[i].level);
      EXPECT_EQ(third[i].level, first[i].level);
    }
    ++compared;
  }
  EXPECT_GT(compared, 10u);
}

}  // namespace
}  // namespace velmora::validation::test
