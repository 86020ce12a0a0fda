/*
 * Runs the built signer through the shell, as a user would, and judges it by its exit code, its
 * output and the files it leaves. Each test gets its own temporary folder with a PEM key, its
 * certificate and an unsigned PDF, while the time-stamping and certificate services come from a
 * lab shared between tests. The expected exit codes are 0 for success, 1 when a file fails and 2
 * for a command line that cannot be carried out.
 */
#include "testing/pdf_fixtures.hpp"
#include "testing/signed_pdf_checks.hpp"
#include "testing/temp_dir.hpp"
#include "testing/trust_services_lab.hpp"

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <sys/stat.h>

namespace velmora::cli {
namespace {

using testing::runCommand;

// Later runs in a test build on the files of earlier ones, so the order of the steps within a test
// matters.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& signer = lab_.pki().get(testing::lab::kSigner);
    testing::writeBytes(dir_ / "signer.pem", bytesOf(signer.pem()));
    testing::writeBytes(dir_ / "signer.key.pem", bytesOf(signer.keyPem()));
    testing::writeBytes(dir_ / "in.pdf", testing::makeClassicPdf());
  }
  // The quotes are for the shell: output names such as "in (signed).pdf" hold spaces and
  // parentheses that it would otherwise interpret.
  std::string path(const std::string& name) const { return "'" + (dir_ / name).string() + "'"; }
  // The service address is set as a variable in front of the program, so it holds for that one run
  // only.
  testing::CommandResult sign(const std::string& arguments) const {
    return runCommand("VELMORA_TSA_URL=" + lab_.tsaUrl() + " " DIREZEZOZ_SIGN_PATH " " + arguments);
  }

  // Shared, so its request log can still hold entries from earlier runs; a test that counts
  // requests has to clear it first.
  testing::TrustServicesLab& lab_ = testing::sharedLab();
  testing::TempDir dir_;
};

// The same input is signed three times: the first run takes the plain name, the second the
// numbered one, and the third asks for the taken name outright and must fail. The bytes of the
// first output are compared after each later run.
TEST_F(CliTest, SignsAndNeverOverwritesAnExistingFile) {
  const std::string key = "--key " + path("signer.key.pem") + " --cert " + path("signer.pem");
  const auto first = sign(key + " " + path("in.pdf"));
  ASSERT_EQ(first.exitCode, 0) << first.output;
  EXPECT_NE(first.output.find("in (signed).pdf: PAdES-B-"), std::string::npos) << first.output;
  const Bytes firstOutput = testing::readBytes(dir_ / "in (signed).pdf");

  const auto second = sign(key + " " + path("in.pdf"));
  ASSERT_EQ(second.exitCode, 0) << second.output;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "in (signed) (1).pdf"));
  EXPECT_EQ(testing::readBytes(dir_ / "in (signed).pdf"), firstOutput);
  // The second run signed the original input again, not the first output, so its copy holds one
  // signature and not two.
  EXPECT_EQ(testing::runPdfsig(testing::readBytes(dir_ / "in (signed) (1).pdf")).valid, 1);

  // An explicit output path gets no numbered alternative, so a taken name is an error.
  const auto exact = sign(key + " --output " + path("in (signed).pdf") + " " + path("in.pdf"));
  EXPECT_NE(exact.exitCode, 0);
  EXPECT_NE(exact.output.find("already exists"), std::string::npos) << exact.output;
  EXPECT_EQ(testing::readBytes(dir_ / "in (signed).pdf"), firstOutput);
}

// Follows one document from a signature without a timestamp through extension to renewal. The
// order matters, since each step takes the file that an earlier one wrote and the numbered names
// depend on what already exists.
TEST_F(CliTest, ExtendsAndRenewsSignaturesWithoutAKeyAndNeverOverwrites) {
  // Signed while the time-stamping service was down: no proof of time.
  const auto signedLow =
      runCommand("VELMORA_TSA_URL=http://127.0.0.1:9/tsa " DIREZEZOZ_SIGN_PATH " --key " +
                 path("signer.key.pem") + " --cert " + path("signer.pem") + " " + path("in.pdf"));
  ASSERT_EQ(signedLow.exitCode, 0) << signedLow.output;
  const Bytes low = testing::readBytes(dir_ / "in (signed).pdf");

  const auto extended = sign("--extend " + path("in (signed).pdf"));
  ASSERT_EQ(extended.exitCode, 0) << extended.output;
  EXPECT_NE(extended.output.find(": PAdES-B-B -> PAdES-B-LTA"), std::string::npos)
      << extended.output;
  EXPECT_NE(extended.output.find("renew before then"), std::string::npos) << extended.output;
  const Bytes high = testing::readBytes(dir_ / "in (signed) (extended).pdf");
  // This must stop the test when it fails: the comparison below reads as many bytes from high as
  // low has, and would run past the end of a shorter file.
  ASSERT_GT(high.size(), low.size());
  EXPECT_TRUE(std::equal(low.begin(), low.end(), high.begin())) << "the input is the prefix";
  EXPECT_EQ(testing::readBytes(dir_ / "in (signed).pdf"), low) << "the input is untouched";
  EXPECT_TRUE(testing::qpdfCheckPasses(high));

  // Nothing left to raise: said, and nothing written.
  const auto again = sign("--extend " + path("in (signed) (extended).pdf"));
  EXPECT_EQ(again.exitCode, 0) << again.output;
  EXPECT_NE(again.output.find("unchanged: Every signature is already PAdES-B-LTA"),
            std::string::npos)
      << again.output;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "in (signed) (extended) (1).pdf"));

  // A second extension of the same input takes the next free name.
  ASSERT_EQ(sign("--extend " + path("in (signed).pdf")).exitCode, 0);
  // The check above showed that this file did not exist, so it can only come from the run just
  // made.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "in (signed) (extended) (1).pdf"));
  EXPECT_EQ(testing::readBytes(dir_ / "in (signed) (extended).pdf"), high);

  // Renewal leaves the level as it was, hence the same level on both sides of the arrow. The label
  // "renewed" is not yet in the name, so it is added after "(extended)".
  const auto renewed = sign("--renew " + path("in (signed) (extended).pdf"));
  ASSERT_EQ(renewed.exitCode, 0) << renewed.output;
  EXPECT_NE(renewed.output.find(": PAdES-B-LTA -> PAdES-B-LTA"), std::string::npos)
      << renewed.output;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "in (signed) (extended) (renewed).pdf"));

  // A document without a document timestamp cannot be renewed; usage errors.
  EXPECT_EQ(sign("--renew " + path("in.pdf")).exitCode, 1);
  // Options that contradict each other, or a missing file, give 2; the renewal above was well
  // formed and failed on the document itself, which gives 1.
  EXPECT_EQ(sign("--extend --renew " + path("in.pdf")).exitCode, 2);
  EXPECT_EQ(sign("--extend").exitCode, 2);
}

TEST_F(CliTest, AFailedFileIsReportedAndMakesTheExitCodeNonZero) {
  testing::writeBytes(dir_ / "broken.pdf", bytesOf("not a pdf"));
  // The broken file comes first, so the signed copy of in.pdf shows that the run carried on after
  // the failure.
  const auto result = sign("--key " + path("signer.key.pem") + " --cert " + path("signer.pem") +
                           " " + path("broken.pdf") + " " + path("in.pdf"));
  EXPECT_EQ(result.exitCode, 1) << result.output;
  // Said in words, without the name of an error type in front.
  EXPECT_NE(result.output.find("broken.pdf: FAILED: Cannot open the PDF"), std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.find("SigningErrorType"), std::string::npos) << result.output;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "in (signed).pdf"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "broken (signed).pdf"));
}

// One encrypted key is tried with the password on the command line, with none, from a file and
// from a variable. Only the last two may sign.
TEST_F(CliTest, PasswordsComeFromAFileOrTheEnvironmentNeverTheCommandLine) {
  const auto& signer = lab_.pki().get(testing::lab::kSigner);
  UniqueHandle<BIO> bio(BIO_new(BIO_s_mem()));
  const std::string password = "correct horse";
  PEM_write_bio_PKCS8PrivateKey(bio.get(), signer.key(), EVP_aes_256_cbc(), password.data(),
                                static_cast<int>(password.size()), nullptr, nullptr);
  char* data = nullptr;
  // data points into the BIO's own memory: it is not freed here and is valid only while bio lives,
  // so the bytes are written out at once.
  const long length = BIO_get_mem_data(bio.get(), &data);
  testing::writeBytes(
      dir_ / "locked.key.pem",
      BytesView(reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(length)));
  // The line break is not part of the password the key was encrypted with, so signing with this
  // file works only if the program drops it.
  testing::writeBytes(dir_ / "password.txt", bytesOf(password + "\n"));
  const std::string key = "--key " + path("locked.key.pem") + " --cert " + path("signer.pem");

  EXPECT_EQ(sign("--password secret " + key + " " + path("in.pdf")).exitCode, 2);
  // Standard input is empty, so no password can be typed and the run has to end with a message.
  const auto noPassword = sign(key + " " + path("in.pdf") + " < /dev/null");
  EXPECT_EQ(noPassword.exitCode, 2);
  EXPECT_NE(noPassword.output.find("needs a password"), std::string::npos) << noPassword.output;
  EXPECT_EQ(sign(key + " --password-file " + path("password.txt") + " " + path("in.pdf")).exitCode,
            0);
  // The option carries the name of the variable, not the password. The shell quotes are needed for
  // the space in the value.
  const auto fromEnvironment =
      runCommand("SIGN_PW='correct horse' VELMORA_TSA_URL=" + lab_.tsaUrl() +
                 " " DIREZEZOZ_SIGN_PATH " " + key + " --password-env SIGN_PW " + path("in.pdf"));
  EXPECT_EQ(fromEnvironment.exitCode, 0) << fromEnvironment.output;
  EXPECT_EQ(fromEnvironment.output.find("correct horse"), std::string::npos);
}

TEST_F(CliTest, InputsThatAreNotFilesAndPlacementsOffThePageAreRefusedPlainly) {
  const std::string key = "--key " + path("signer.key.pem") + " --cert " + path("signer.pem");
  ASSERT_EQ(::mkfifo((dir_ / "pipe.pdf").c_str(), 0600), 0);
  std::filesystem::create_directory(dir_ / "folder.pdf");
  // Each case is the end of a command line, the exit code and a piece of the expected output.
  // Inputs that cannot be read give 1 and impossible placements give 2. The rectangle
  // 500,10,200,50 starts at 500 and is 200 wide, so it would end at 700 on a page 595 points wide.
  struct Case {
    std::string arguments;
    int exitCode;
    std::string said;
  };
  // The fixture has one A4 page (595 x 842 points).
  const Case cases[] = {
      // A FIFO without a writer would block for ever if it were opened blocking.
      {path("pipe.pdf"), 1, "pipe.pdf: FAILED: cannot read"},
      {path("folder.pdf"), 1, "it is a directory"},
      {path("missing.pdf"), 1, "No such file or directory"},
      {"--page 2 " + path("in.pdf"), 2, "--page 2 is past the last page (1)"},
      {"--rect 500,10,200,50 " + path("in.pdf"), 2, "leaves page 1"},
      {"--rect -5,10,100,50 " + path("in.pdf"), 2, "leaves page 1"},
      {"--page 1 --rect 10,700,200,50 " + path("in.pdf"), 0, "in (signed).pdf: PAdES-B-"},
  };
  // The accepted placement comes last on purpose: had a refused one written a copy, this one would
  // have landed on "in (signed) (1).pdf", which is checked after the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const auto result = sign(key + " " + c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
    EXPECT_NE(result.output.find(c.said), std::string::npos) << result.output;
  }
  // Nothing was written for the refused placements.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "in (signed) (1).pdf"));
}

// The requests of a B-LTA signing with a PKCS#12 that holds the chain: the
// chain comes from the file (checked, not downloaded), the signer's status
// asked before signing serves after it, and a batch asks each further file
// only for its two timestamps.
TEST_F(CliTest, APkcs12WithItsChainSignsToBLtaInFiveRequestsAndABatchReusesThem) {
  namespace lab = testing::lab;
  const auto& pki = lab_.pki();
  UniqueX509Stack chain(sk_X509_new_null());
  for (const char* name : {lab::kIssuingCa, lab::kRootCa}) {
    // sk_X509_push stores the pointer without taking a reference, so X509_up_ref adds one for the
    // stack and the lab keeps its own.
    ASSERT_GT(sk_X509_push(chain.get(), pki.get(name).x509()), 0);
    X509_up_ref(pki.get(name).x509());
  }
  UniqueHandle<PKCS12> p12(PKCS12_create("p12 secret", "signer", pki.get(lab::kSigner).key(),
                                         pki.get(lab::kSigner).x509(), chain.get(), 0, 0, 0, 0, 0));
  ASSERT_TRUE(p12);
  unsigned char* der = nullptr;
  // With a null pointer passed in, i2d_PKCS12 allocates the buffer itself; it has to be released
  // with OPENSSL_free, after the bytes are written.
  const int length = i2d_PKCS12(p12.get(), &der);
  ASSERT_GT(length, 0);
  testing::writeBytes(dir_ / "signer.p12", BytesView(der, static_cast<std::size_t>(length)));
  OPENSSL_free(der);
  testing::writeBytes(dir_ / "second.pdf", testing::makeClassicPdf());
  auto signP12 = [&](const std::string& inputs) {
    return runCommand("P12_PW='p12 secret' VELMORA_TSA_URL=" + lab_.tsaUrl() +
                      " " DIREZEZOZ_SIGN_PATH " --p12 " + path("signer.p12") +
                      " --password-env P12_PW " + inputs);
  };
  // Counts exact path matches, so requests to other responders are not included.
  auto count = [](const std::vector<testing::LoggedRequest>& log, const std::string& path) {
    return std::count_if(log.begin(), log.end(), [&](const testing::LoggedRequest& request) {
      return request.path == path;
    });
  };

  // Drops what SetUp or earlier tests may have caused, so that the log holds this run alone.
  lab_.clearRequests();
  const auto one = signP12(path("in.pdf"));
  ASSERT_EQ(one.exitCode, 0) << one.output;
  EXPECT_NE(one.output.find("in (signed).pdf: PAdES-B-LTA"), std::string::npos) << one.output;
  const auto single = lab_.requests();
  EXPECT_LE(single.size(), 5u) << testing::requestLogText(single);
  EXPECT_TRUE(lab_.requests(testing::Endpoint::caIssuers).empty())
      << testing::requestLogText(single);
  // The signer's status (from its issuing CA's responder): once, before and after the signing.
  EXPECT_EQ(count(single, "/ocsp/issuing-ca"), 1) << testing::requestLogText(single);
  // A B-LTA signature takes two timestamps, one over the signature and one over the document.
  EXPECT_EQ(count(single, "/tsa"), 2) << testing::requestLogText(single);
  // The DSS still holds the whole chain and a verified answer for each.
  const auto dss = testing::readDss(testing::readBytes(dir_ / "in (signed).pdf"));
  EXPECT_EQ(dss.certs.size(), 5u);
  EXPECT_EQ(dss.ocsps.size(), 3u);

  // Cleared again so that the batch is counted from zero and can be compared with the single run.
  lab_.clearRequests();
  const auto batch = signP12(path("in.pdf") + " " + path("second.pdf"));
  ASSERT_EQ(batch.exitCode, 0) << batch.output;
  EXPECT_NE(batch.output.find("second (signed).pdf: PAdES-B-LTA"), std::string::npos)
      << batch.output;
  const auto both = lab_.requests();
  // The second file may add two requests. The next check finds four timestamp requests instead of
  // two, so both additions are timestamps and no status was asked again.
  EXPECT_EQ(both.size(), single.size() + 2) << testing::requestLogText(both);
  EXPECT_EQ(count(both, "/tsa"), 4) << testing::requestLogText(both);
}

}  // namespace
}  // namespace velmora::cli

namespace velmora::cli {
namespace {

// The signer's key on a SoftHSM2 token made as the demo makes it, reached
// among the modules p11-kit has configured: listing, signing with the PIN from the
// environment, and a wrong PIN that is not tried a second time.
TEST_F(CliTest, SignsOnATokenWithThePinFromTheEnvironment) {
  const auto& signer = lab_.pki().get(testing::lab::kSigner);
  // The demo script is given this folder as the source of the key and certificate for the token.
  std::filesystem::create_directories(dir_ / "pki");
  testing::writeBytes(dir_ / "pki" / "signer.pem", bytesOf(signer.pem()));
  testing::writeBytes(dir_ / "pki" / "signer.key.pem", bytesOf(signer.keyPem()));
  const auto made =
      runCommand("VELMORA_DEMO_PIN=2468 bash '" VELMORA_SOURCE_DIR "/scripts/demo-token.sh' " +
                 path("token") + " " + path("pki"));
  ASSERT_EQ(made.exitCode, 0) << made.output;
  // Goes in front of each run that needs the token: the variable makes SoftHSM read the
  // configuration of the token just made and not that of the machine.
  const std::string token = "SOFTHSM2_CONF=" + path("token/softhsm2.conf") + " ";

  // Listing is run without any PIN.
  const auto list = runCommand(token + DIREZEZOZ_SIGN_PATH " --token --list");
  ASSERT_EQ(list.exitCode, 0) << list.output;
  EXPECT_NE(list.output.find("Petar Petrović"), std::string::npos) << list.output;

  // The variable is itself called PIN, which is why the message expected further down reads "the
  // PIN in PIN is wrong". The leading space separates this text from the assignment put before it.
  const std::string signWith =
      " VELMORA_TSA_URL=" + lab_.tsaUrl() + " " DIREZEZOZ_SIGN_PATH " --token --pin-env PIN ";
  const auto signedRun = runCommand(token + "PIN=2468" + signWith + path("in.pdf"));
  ASSERT_EQ(signedRun.exitCode, 0) << signedRun.output;
  EXPECT_NE(signedRun.output.find("PAdES-B-LTA"), std::string::npos) << signedRun.output;
  EXPECT_EQ(signedRun.output.find("2468"), std::string::npos) << "the PIN is never printed";
  std::string qpdfOutput;
  EXPECT_TRUE(testing::qpdfCheckPasses(testing::readBytes(dir_ / "in (signed).pdf"), &qpdfOutput))
      << qpdfOutput;

  // A wrong PIN from the environment is not tried a second time; the token
  // then only says that a wrong PIN was given (no count), which does not
  // keep the right PIN from signing.
  const auto wrong = runCommand(token + "PIN=1111" + signWith + path("in.pdf"));
  EXPECT_EQ(wrong.exitCode, 1) << wrong.output;
  EXPECT_NE(wrong.output.find("the PIN in PIN is wrong"), std::string::npos) << wrong.output;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "in (signed) (1).pdf"));
  // The first copy already exists and the failed run wrote none, so this one gets the number 1.
  const auto again = runCommand(token + "PIN=2468" + signWith + path("in.pdf"));
  EXPECT_EQ(again.exitCode, 0) << again.output;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "in (signed) (1).pdf"));

  // A PIN on the command line is a usage error, as a password is.
  EXPECT_EQ(runCommand(DIREZEZOZ_SIGN_PATH " --token --pin 2468 " + path("in.pdf")).exitCode, 2);
}

}  // namespace
}  // namespace velmora::cli
