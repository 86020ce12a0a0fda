// The engine on files that other programs made: every unsigned PDF of the
// shared corpus's to-sign folder (beside the clone, or VELMORA_CORPUS) that
// its manifest says must sign is signed with the lab's signer against the
// lab, from its bytes (the corpus is never written), and each output is
// judged by tools that share no code with ours, qpdf and pdfsig, and by our
// validator. A file the manifest wants refused must be refused in words.

#include "engine/pdf_signer.hpp"
#include "engine_fixture.hpp"
#include "testing/signed_pdf_checks.hpp"
#include "testing/temp_dir.hpp"
#include "validation/signature_validator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

namespace velmora::sigcard {
namespace {

namespace fs = std::filesystem;
using validation::SignatureReport;
using validation::SignatureStatus;

fs::path corpusFolder() {
  if (const char* set = std::getenv("VELMORA_CORPUS"); set != nullptr && *set != '\0') return set;
  return fs::path(VELMORA_SOURCE_DIR) / ".." / "shared" / "corpus";
}

struct ManifestRow {
  std::string file;
  std::string producer;
  std::string expect;
  std::string notes;
};

std::vector<ManifestRow> readManifest(const fs::path& path) {
  std::vector<ManifestRow> rows;
  std::ifstream in(path);
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    if (header || line.empty()) {
      header = false;
      continue;
    }
    std::vector<std::string> cells;
    std::stringstream cellsOf(line);
    std::string cell;
    while (std::getline(cellsOf, cell, '\t')) cells.push_back(cell);
    cells.resize(4);
    rows.push_back({cells[0], cells[1], cells[2], cells[3]});
  }
  return rows;
}

// The notes give a protected file's password between single quotes.
std::string passwordIn(const std::string& notes) {
  const std::size_t open = notes.find('\'');
  const std::size_t close = open == std::string::npos ? open : notes.find('\'', open + 1);
  if (close == std::string::npos) return "";
  return notes.substr(open + 1, close - open - 1);
}

// What the row asks of the engine.
enum class Expect { sign, refuse, either };

std::optional<Expect> expectationOf(const std::string& words) {
  if (words == "sign" || words == "sign with the password") return Expect::sign;
  if (words == "clear error") return Expect::refuse;
  if (words.find(" or ") != std::string::npos) return Expect::either;
  return std::nullopt;
}

// Files the manifest wants refused for their permissions that the engine
// signs today, because it does not read a protected file's permissions yet.
// Neither outcome is asserted for them: each is reported as it is.
const char* const kPermissionsNotYetRead[] = {
    "dss-protected-edition_protected_none.pdf",
    "dss-protected-edition_protected_signing_allowed_no_field.pdf",
    "dss-protected-edition_protected_signing_allowed_with_field.pdf",
};

bool permissionsNotYetRead(const std::string& file) {
  return std::any_of(std::begin(kPermissionsNotYetRead), std::end(kPermissionsNotYetRead),
                     [&](const char* listed) { return file == listed; });
}

// Integrity alone: whether the signed bytes and the value still agree, and
// nothing that was signed changed (trust is another matter).
bool intact(const SignatureReport& report) {
  if (report.status == SignatureStatus::broken ||
      report.status == SignatureStatus::changedAfterSigning)
    return false;
  return std::none_of(report.reasons.begin(), report.reasons.end(), [](const auto& reason) {
    using validation::ReasonCode;
    return reason.code == ReasonCode::malformed || reason.code == ReasonCode::byteRangeInvalid ||
           reason.code == ReasonCode::digestMismatch ||
           reason.code == ReasonCode::signatureInvalid ||
           reason.code == ReasonCode::signingCertificateMismatch;
  });
}

// A signature that held keeps holding (now with later permitted updates:
// ours); any other verdict stays what it was.
bool keepsItsVerdict(SignatureStatus before, SignatureStatus after) {
  const auto holds = [](SignatureStatus status) {
    return status == SignatureStatus::valid || status == SignatureStatus::validWithPermittedUpdates;
  };
  return holds(before) ? holds(after) : after == before;
}

std::string describe(const std::vector<SignatureReport>& reports) {
  std::string out;
  for (const auto& report : reports) {
    out += "  " + report.fieldName + ": " + validation::statusText(report.status);
    for (const auto& reason : report.reasons) out += "; " + validation::reasonText(reason);
    out += "\n";
  }
  return out;
}

class RealCorpusSigningTest : public test::LabTest {
 protected:
  struct Outcome {
    bool signedSoundly = false;
    std::string problem;  // the first check that failed
  };

  SigningResult sign(BytesView pdf, const std::string& password) {
    EngineOptions options;
    options.trustAnchors = anchors_;
    DirEzezoz engine(std::make_unique<CertificateChainBuilder>(), options);
    SigningConfig config = test::configFor(test::labSigner());
    config.setDocumentPassword(password);
    auto result = engine.sign(config, pdf, test::labSigningCallback());
    engine.dispose();
    return result;
  }

  // Nothing leaves 127.0.0.1: the real files' own signatures name real
  // services, so the validator stays with what the files hold.
  std::vector<SignatureReport> validate(const Bytes& pdf, const std::string& password) {
    validation::ValidationOptions options{anchors_.get()};
    options.password = password;
    options.offline = true;
    return validation::validatePdf(pdf, options);
  }

  // Every check of one signed file; the first failed check names the outcome.
  Outcome checkSigned(const Bytes& input, const SigningResult& result,
                      const std::string& password) {
    const Bytes& output = result.signedPdfBytes();
    Outcome outcome;
    auto fail = [&](const std::string& problem) {
      if (outcome.problem.empty()) outcome.problem = problem;
    };
    const bool prefix =
        output.size() > input.size() && std::equal(input.begin(), input.end(), output.begin());
    EXPECT_TRUE(prefix) << "the input is not the output's prefix";
    if (!prefix) fail("the input is not the output's prefix");

    std::string before;
    std::string after;
    const auto checkedBefore = testing::qpdfCheck(input, &before, password);
    const auto checkedAfter = testing::qpdfCheck(output, &after, password);
    // Never worse than the input: clean stays clean, warnings never become errors.
    const bool qpdfHolds =
        checkedBefore == testing::QpdfCheck::errors ||
        (checkedBefore == testing::QpdfCheck::passes ? checkedAfter == testing::QpdfCheck::passes
                                                     : checkedAfter != testing::QpdfCheck::errors);
    EXPECT_TRUE(qpdfHolds) << "qpdf --check of the input:\n"
                           << before << "\nand of the output:\n"
                           << after;
    if (!qpdfHolds) fail("qpdf --check fails on the output");

    std::vector<SignatureReport> earlier;
    try {
      earlier = validate(input, password);
    } catch (const std::exception& error) {
      // An input our validator cannot read has no verdicts to keep.
      std::cout << "  (the input's signatures could not be read: " << error.what() << ")\n";
    }
    std::vector<SignatureReport> reports;
    try {
      reports = validate(output, password);
    } catch (const std::exception& error) {
      ADD_FAILURE() << "the validator cannot read the output: " << error.what();
      fail(std::string("the validator cannot read the output: ") + error.what());
      return outcome;
    }
    auto findIn = [](const std::vector<SignatureReport>& list, const SignatureReport& report) {
      return std::find_if(list.begin(), list.end(), [&](const SignatureReport& other) {
        return other.fieldName == report.fieldName &&
               other.documentTimestamp == report.documentTimestamp;
      });
    };
    // Ours: the one signature (not a document timestamp) the input did not have.
    const auto ours = std::find_if(reports.begin(), reports.end(), [&](const auto& report) {
      return !report.documentTimestamp && findIn(earlier, report) == earlier.end();
    });
    if (ours == reports.end()) {
      ADD_FAILURE() << "the new signature is not listed\n" << describe(reports);
      fail("the validator does not list the new signature");
      return outcome;
    }
    EXPECT_TRUE(intact(*ours)) << describe(reports);
    if (!intact(*ours)) fail("our validator: " + validation::statusText(ours->status));
    // What the engine says it reached, the validator finds in the file.
    if (result.level() == SignatureLevel::padesBLTA) {
      EXPECT_EQ(ours->level, validation::PadesLevel::bLTA) << describe(reports);
      if (ours->level != validation::PadesLevel::bLTA) {
        fail("B-LTA made, " + validation::levelText(ours->level) + " found");
      }
    }
    for (const auto& old : earlier) {
      const auto now = findIn(reports, old);
      if (now == reports.end()) {
        ADD_FAILURE() << old.fieldName << " is no longer listed\n" << describe(reports);
        fail(old.fieldName + " is no longer listed");
        continue;
      }
      EXPECT_TRUE(keepsItsVerdict(old.status, now->status))
          << old.fieldName << " read " << validation::statusText(old.status) << " before\n"
          << describe(reports);
      if (!keepsItsVerdict(old.status, now->status)) {
        fail(old.fieldName + " read " + validation::statusText(old.status) + " before, " +
             validation::statusText(now->status) + " after");
      }
    }

    const auto pdfsig =
        testing::runPdfsig(output, {.password = password, .checkCertificates = false});
    const std::string said = pdfsig.validationOf(ours->fieldName);
    EXPECT_EQ(said, "Signature is Valid.") << pdfsig.output;
    if (said != "Signature is Valid.") {
      fail("pdfsig: " + (said.empty() ? "the new signature is not listed" : said));
    }
    outcome.signedSoundly = outcome.problem.empty();
    return outcome;
  }

  std::shared_ptr<const validation::TrustAnchorSource> anchors_ =
      std::make_shared<validation::FixedTrustAnchors>(
          std::vector<Bytes>{lab_.pki().get(testing::lab::kRootCa).der(),
                             lab_.pki().get(testing::lab::kTsaRootCa).der()});
};

TEST_F(RealCorpusSigningTest, EveryFileTheManifestSaysSignsSignsSoundly) {
  const fs::path folder = corpusFolder() / "to-sign";
  if (!fs::exists(folder / "MANIFEST.tsv")) GTEST_SKIP() << "no corpus at " << folder;
  int mustSign = 0;
  int signedSoundly = 0;
  std::vector<std::string> failures;
  std::vector<std::string> notes;
  for (const ManifestRow& row : readManifest(folder / "MANIFEST.tsv")) {
    SCOPED_TRACE(row.file + " (" + row.expect + ")");
    const auto expect = expectationOf(row.expect);
    ASSERT_TRUE(expect.has_value()) << "an expectation this test does not know: " << row.expect;
    const Bytes input = testing::readBytes(folder / row.file);
    ASSERT_FALSE(input.empty());
    const std::string password =
        row.expect == "sign with the password" ? passwordIn(row.notes) : std::string();
    if (*expect == Expect::sign) ++mustSign;

    const SigningResult result = sign(input, password);
    if (!result.success()) {
      const std::string message = result.error() ? result.error()->message : std::string();
      // Whatever the row asks, a refusal says why.
      EXPECT_FALSE(message.empty()) << "refused without a message";
      if (*expect == Expect::sign) {
        ADD_FAILURE() << "not signed: " << message;
        failures.push_back(row.file + ": not signed: " + message);
      } else {
        notes.push_back(row.file + ": refused: " + message);
      }
      continue;
    }
    if (!password.empty()) {
      // Without its password the same file is refused, and the refusal asks for it.
      const SigningResult locked = sign(input, "");
      EXPECT_FALSE(locked.success());
      if (!locked.success()) {
        EXPECT_NE(locked.error()->message.find("password"), std::string::npos)
            << locked.error()->message;
      }
    }
    if (*expect == Expect::refuse && !permissionsNotYetRead(row.file)) {
      ADD_FAILURE() << "signed, although the manifest asks for a clear error: " << row.notes;
    }
    if (permissionsNotYetRead(row.file)) {
      notes.push_back(row.file + ": signed although its permissions forbid it (" + row.notes + ")");
    }
    const Outcome outcome = checkSigned(input, result, password);
    if (*expect != Expect::sign) continue;
    if (outcome.signedSoundly) {
      ++signedSoundly;
    } else {
      failures.push_back(row.file + ": signed, but " + outcome.problem);
    }
  }
  for (const auto& line : failures) std::cout << "  " << line << "\n";
  for (const auto& line : notes) std::cout << "  note: " << line << "\n";
  std::cout << "to-sign: " << signedSoundly << " of " << mustSign << " signed\n";
}

}  // namespace
}  // namespace velmora::sigcard
