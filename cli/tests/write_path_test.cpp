// The command line's way from the input file to the signed copy: the file is
// read once into one buffer, the engine appends its revisions to that
// buffer, and the copy is written whole under a name it never takes from
// another file.

#include "cli/input_file.hpp"
#include "engine/pdf_signer.hpp"
#include "engine_fixture.hpp"
#include "files/new_copy.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/signed_pdf_checks.hpp"
#include "testing/temp_dir.hpp"
#include "testing/trust_services_lab.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace velmora::cli {
namespace {

using testing::runCommand;

std::set<std::string> entriesOf(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class WritePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& signer = lab_.pki().get(testing::lab::kSigner);
    testing::writeBytes(dir_.path() / "signer.pem", bytesOf(signer.pem()));
    testing::writeBytes(dir_.path() / "signer.key.pem", bytesOf(signer.keyPem()));
    testing::writeBytes(dir_.path() / "in.pdf", input_);
  }
  testing::CommandResult sign(const std::string& before, const std::string& arguments) const {
    const std::string key = "--key '" + (dir_.path() / "signer.key.pem").string() + "' --cert '" +
                            (dir_.path() / "signer.pem").string() + "' ";
    return runCommand(before + "VELMORA_TSA_URL=" + lab_.tsaUrl() + " " DIREZEZOZ_SIGN_PATH " " +
                      key + arguments);
  }

  testing::TrustServicesLab& lab_ = testing::sharedLab();
  testing::TempDir dir_;
  const Bytes input_ = testing::makeClassicPdf();
};

TEST_F(WritePathTest, TheInputIsTheSignedCopysPrefixByteForByte) {
  const auto signedRun = sign("", "'" + (dir_.path() / "in.pdf").string() + "'");
  ASSERT_EQ(signedRun.exitCode, 0) << signedRun.output;
  const Bytes output = testing::readBytes(dir_.path() / "in (signed).pdf");
  ASSERT_GT(output.size(), input_.size());
  EXPECT_TRUE(std::equal(input_.begin(), input_.end(), output.begin()));
  EXPECT_EQ(testing::readBytes(dir_.path() / "in.pdf"), input_);
  EXPECT_TRUE(testing::qpdfCheckPasses(output));
  EXPECT_EQ(testing::runPdfsig(output).valid, 1);
  // Nothing else was left in the folder: no temporary file under any name.
  EXPECT_EQ(entriesOf(dir_.path()),
            (std::set<std::string>{"in.pdf", "in (signed).pdf", "signer.pem", "signer.key.pem"}));
}

TEST_F(WritePathTest, AWriteThatFailsSaysWhyAndLeavesNothingBehind) {
  struct Case {
    const char* name;
    std::string shell;  // run before the program
    std::string arguments;
    const char* expected;
  };
  const std::string in = "'" + (dir_.path() / "in.pdf").string() + "'";
  const std::string out = (dir_.path() / "out").string();
  std::filesystem::create_directory(out);
  const Case cases[] = {
      // The file system refuses more than 8 KiB: the copy cannot be written whole.
      {"a file too large for the limit", "trap '' XFSZ; ulimit -f 8; ",
       "--output-dir '" + out + "' " + in, "File too large"},
      {"a folder that is not there", "",
       "--output-dir '" + (dir_.path() / "missing").string() + "' " + in, "No such file"},
      {"a target that is a folder", "", "--output '" + out + "' " + in, "already exists"},
  };
  for (const Case& c : cases) {
    const auto run = sign(c.shell, c.arguments);
    EXPECT_EQ(run.exitCode, 1) << c.name << ": " << run.output;
    EXPECT_NE(run.output.find("FAILED"), std::string::npos) << c.name << ": " << run.output;
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << c.name << ": " << run.output;
    EXPECT_TRUE(std::filesystem::is_empty(out)) << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "missing"));
  EXPECT_EQ(entriesOf(dir_.path()),
            (std::set<std::string>{"in.pdf", "out", "signer.pem", "signer.key.pem"}));
  EXPECT_EQ(testing::readBytes(dir_.path() / "in.pdf"), input_);
}

// Read into memory, not mapped: another program that rewrites or truncates
// the input while the engine works (it waits for the network) changes
// nothing in what is signed and written, and cannot crash the program.
TEST_F(WritePathTest, AnInputChangedAfterItWasReadChangesNothingWritten) {
  const auto path = dir_.path() / "in.pdf";
  Bytes read = readInputFile(path.string(), sigcard::kSigningRoom);
  ASSERT_EQ(read, input_);
  testing::writeBytes(path, bytesOf("%PDF-1.7\nsomething else entirely"));
  std::filesystem::resize_file(path, 9);

  sigcard::DirEzezoz engine(std::make_unique<sigcard::CertificateChainBuilder>());
  const auto result = engine.sign(sigcard::test::configFor(sigcard::test::labSigner()),
                                  std::move(read), sigcard::test::labSigningCallback());
  engine.dispose();
  ASSERT_TRUE(result.success()) << result.error()->message;
  const auto written = files::writeNewCopy(path, std::nullopt, result.signedPdfBytes());
  const Bytes output = testing::readBytes(written);
  EXPECT_EQ(output, result.signedPdfBytes());
  EXPECT_TRUE(std::equal(input_.begin(), input_.end(), output.begin()));
  EXPECT_EQ(testing::runPdfsig(output).valid, 1);
}

}  // namespace
}  // namespace velmora::cli
