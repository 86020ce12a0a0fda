// SPDX-License-Identifier: GPL-3.0-or-later
// direzezoz-sign --verify on the validator's fixtures: the same verdicts as
// the library, an exit code a script can rely on, and usage errors apart.

#include "testing/temp_dir.hpp"
#include "validation_fixtures.hpp"

#include <gtest/gtest.h>

namespace velmora::validation::test {
namespace {

// The strings are written out by hand, so the test pins the spelling scripts read in the JSON
// instead of borrowing it from the library. With no default label, a compiler that warns about
// unhandled enumerators points here when Status gains a value.
std::string statusKey(Status status) {
  switch (status) {
    case Status::valid:
      return "valid";
    case Status::validWithPermittedUpdates:
      return "validWithPermittedUpdates";
    case Status::signerNotTrusted:
      return "signerNotTrusted";
    case Status::changedAfterSigning:
      return "changedAfterSigning";
    case Status::broken:
      return "broken";
    case Status::indeterminate:
      return "indeterminate";
  }
  return "";
}

// The "status" values of a JSON report, in order.
std::vector<std::string> statusesIn(const std::string& report) {
  // The key ends with the opening quote of the value and has a quote right after the word status,
  // so "statusText" entries do not match. For "status": "valid" found at 4, the key's 11
  // characters put start at 15, the closing quote is at 20, and the 5 characters between are kept.
  std::vector<std::string> out;
  const std::string key = "\"status\": \"";
  for (std::size_t at = report.find(key); at != std::string::npos; at = report.find(key, at + 1)) {
    const std::size_t start = at + key.size();
    out.push_back(report.substr(start, report.find('"', start) - start));
  }
  return out;
}

// GoogleTest builds a new fixture object for each test, so each one gets its own dir_ and no file
// carries over.
class VerifyCommandTest : public sigcard::test::LabTest {
 protected:
  // The arguments go into a shell command as they are: a caller must quote a path that contains a
  // space. The program also inherits this process's environment, which the offline test uses.
  testing::CommandResult verify(const std::string& arguments) {
    // An empty user folder and no setting: the anchors are the ones given.
    return testing::runCommand("XDG_CONFIG_HOME=" + dir_.path().string() +
                               " VELMORA_TRUST_ANCHORS= " DIREZEZOZ_SIGN_PATH " --verify " +
                               arguments);
  }
  testing::TempDir dir_;
};

TEST_F(VerifyCommandTest, TheFixturesGetTheLibrarysVerdictsAndTheExitCodeSaysWhetherAllAreGood) {
  const auto& pki = testing::sharedLab().pki();
  testing::writeBytes(dir_.path() / "root.pem", bytesOf(pki.get(testing::lab::kRootCa).pem()));
  testing::writeBytes(dir_.path() / "tsa-root.pem",
                      bytesOf(pki.get(testing::lab::kTsaRootCa).pem()));
  // Numbers the files, fixture-0.pdf, fixture-1.pdf and so on, so no row overwrites another's.
  int index = 0;
  for (const Row& row : fixtureTable()) {
    SCOPED_TRACE(row.name);
    const auto file = dir_.path() / ("fixture-" + std::to_string(index++) + ".pdf");
    testing::writeBytes(file, row.pdf);
    // Both roots are on disk for the whole loop; what differs between rows is whether the
    // timestamp root is named as an anchor.
    const std::string trust =
        " --trust " + (dir_.path() / "root.pem").string() +
        (row.onlyLabSignerRoot ? "" : " --trust " + (dir_.path() / "tsa-root.pem").string());
    const auto json = verify(file.string() + trust + " --json");
    std::vector<std::string> expected;
    // One bad signature spoils the file: valid followed by broken expects exit code 1, while valid
    // followed by validWithPermittedUpdates expects 0.
    bool allGood = true;
    for (const Status status : row.statuses) {
      expected.push_back(statusKey(status));
      allGood = allGood && (status == Status::valid || status == Status::validWithPermittedUpdates);
    }
    EXPECT_EQ(statusesIn(json.output), expected) << json.output;
    EXPECT_EQ(json.exitCode, allGood ? 0 : 1) << json.output;
    // The text report says the same in words.
    const auto text = verify(file.string() + trust);
    EXPECT_EQ(text.exitCode, json.exitCode);
    // Looks for the words of the first signature's status, so a row in the table needs at least
    // one status.
    EXPECT_NE(text.output.find(statusText(row.statuses[0])), std::string::npos) << text.output;
  }
}

// A signature with neither revocation data nor a timestamp: online its
// status is asked at the lab's responder; --offline or the environment
// asks nothing, and then nothing says it was not revoked.
TEST_F(VerifyCommandTest, OfflineFetchesNothingAndCannotDecideWithoutRevocationData) {
  const auto& pki = testing::sharedLab().pki();
  // The space in the name is deliberate work for the quoting below: unquoted, the shell would
  // split it into two arguments.
  const auto file = dir_.path() / "signed elsewhere.pdf";
  testing::writeBytes(file, signedElsewhere({pki.get(testing::lab::kSigner).der(),
                                             pki.get(testing::lab::kIssuingCa).der()}));
  testing::writeBytes(dir_.path() / "root.pem", bytesOf(pki.get(testing::lab::kRootCa).pem()));
  const std::string arguments =
      "'" + file.string() + "' --trust " + (dir_.path() / "root.pem").string() + " --json";
  const struct {
    const char* name;
    std::string command;
    std::string status;
    // The words a user reads, the same as the window's.
    std::string words;
    int exitCode;
    bool asksTheResponder;
  } cases[] = {
      {"online", arguments, "valid", "Valid", 0, true},
      {"--offline", arguments + " --offline", "indeterminate", "Cannot be verified", 1, false},
      {"VELMORA_VALIDATE_OFFLINE=1", arguments, "indeterminate", "Cannot be verified", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Requests pile up in the lab across runs. Without this, the responder query of the online
    // case would still be counted in the --offline case after it.
    lab_.clearRequests();
    // The case name doubles as the switch: a name starting with VELMORA sets the variable. It is
    // unset right after the run, before the checks, so it cannot reach a later case.
    if (std::string(c.name).starts_with("VELMORA")) ::setenv("VELMORA_VALIDATE_OFFLINE", "1", 1);
    const auto result = verify(c.command);
    ::unsetenv("VELMORA_VALIDATE_OFFLINE");
    EXPECT_EQ(statusesIn(result.output), std::vector<std::string>{c.status}) << result.output;
    EXPECT_NE(result.output.find("\"statusText\": \"" + c.words + "\""), std::string::npos)
        << result.output;
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
    EXPECT_EQ(!lab_.requests(testing::Endpoint::ocsp).empty(), c.asksTheResponder);
  }
}

// Exit code 2 is kept for a command line that cannot be understood; a readable command whose files
// yield no good verdict gives 1.
TEST_F(VerifyCommandTest, UsageErrorsAndUnreadableOrUnsignedFiles) {
  EXPECT_EQ(verify("").exitCode, 2);
  EXPECT_EQ(verify("a.pdf --output x.pdf").exitCode, 2);
  EXPECT_EQ(verify("a.pdf --trust").exitCode, 2);
  testing::writeBytes(dir_.path() / "plain.pdf", testing::makeClassicPdf());
  testing::writeBytes(dir_.path() / "text.pdf", bytesOf("not a pdf"));
  const auto unsignedFile = verify((dir_.path() / "plain.pdf").string());
  EXPECT_EQ(unsignedFile.exitCode, 1);
  EXPECT_NE(unsignedFile.output.find("no signatures"), std::string::npos) << unsignedFile.output;
  // Two arguments in one run, a path that does not exist and a file that is no PDF: the command
  // line itself is well formed, so 1 is expected, not 2.
  const auto missing =
      verify((dir_.path() / "missing.pdf").string() + " " + (dir_.path() / "text.pdf").string());
  EXPECT_EQ(missing.exitCode, 1) << missing.output;
}

}  // namespace
}  // namespace velmora::validation::test
