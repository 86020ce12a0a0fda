// The lab must answer like real trust services: independent tools (the openssl
// command) verify what it serves against its PKI.

#include "testing/trust_services_lab.hpp"

#include "http/http_client.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <chrono>
#include <ctime>

namespace velmora::testing {
namespace {

// The tests share one lab through sharedLab(), while each gets its own temporary directory and
// HTTP client. Whatever a test changes in the lab therefore outlives it, and SetUp resets only
// faults, recorded requests and the OCSP responder choice. A test that changes anything else must
// put it back itself.
class TrustServicesLabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lab_.clearFaults();
    lab_.clearRequests();
    // The OCSP test leaves its loop with the delegated responder switched on, so later tests
    // depend on this reset.
    lab_.setDelegatedOcspResponder(false);
    for (const char* name :
         {lab::kRootCa, lab::kIssuingCa, lab::kSigner, lab::kTsaRootCa, lab::kTsa}) {
      // The openssl command reads its certificates from files. Each file is named after the lab
      // constant plus ".pem", and the tests spell those names out ("issuing-ca.pem",
      // "tsa-root-ca.pem"), so the constants and these literals have to stay in step.
      writeBytes(dir_ / (std::string(name) + ".pem"), bytesOf(lab_.pki().get(name).pem()));
    }
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  TrustServicesLab& lab_ = sharedLab();
  TempDir dir_;
  http::CurlHttpClient http_;
};

TEST_F(TrustServicesLabTest, TimeStampTokenVerifiesWithOpenSslAgainstTheTsaChain) {
  writeBytes(dir_ / "data.bin", bytesOf("document bytes"));
  // With -cert the query asks for the TSA's own certificate inside the token, which is why the
  // verification below needs no more than the root in -CAfile.
  const auto query = runCommand("openssl ts -query -data " + path("data.bin") +
                                " -sha256 -cert -out " + path("req.tsq"));
  ASSERT_EQ(query.exitCode, 0) << query.output;
  const Bytes request = readBytes(dir_ / "req.tsq");
  const auto response =
      http_.post(lab_.tsaUrl(), request, {{"Content-Type", "application/timestamp-query"}});
  ASSERT_EQ(response.statusCode, 200);
  writeBytes(dir_ / "resp.tsr", response.body);
  // Checking against the query file, not just the data, also compares the nonce that openssl puts
  // in a query by default, so a token made for another request would not pass.
  const auto verify = runCommand("openssl ts -verify -in " + path("resp.tsr") + " -queryfile " +
                                 path("req.tsq") + " -CAfile " + path("tsa-root-ca.pem"));
  EXPECT_EQ(verify.exitCode, 0) << verify.output;
  EXPECT_NE(verify.output.find("Verification: OK"), std::string::npos) << verify.output;
  // Exactly one request is expected because SetUp emptied the record and this test posts once. The
  // body must match byte for byte.
  const auto requests = lab_.requests(Endpoint::tsa);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, request);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/timestamp-query");
}

TEST_F(TrustServicesLabTest, OcspResponsesVerifyWhetherSignedByTheIssuerOrADelegate) {
  // The digest option applies to the certificate identifiers that follow it, so -sha256 stands
  // before -cert. The verification repeats it, since an identifier built with another digest would
  // not match the one in the response. The single request file serves both rounds of the loop.
  const auto makeRequest =
      runCommand("openssl ocsp -issuer " + path("issuing-ca.pem") + " -sha256 -cert " +
                 path("signer.pem") + " -no_nonce -reqout " + path("req.der"));
  ASSERT_EQ(makeRequest.exitCode, 0) << makeRequest.output;
  for (const bool delegated : {false, true}) {
    SCOPED_TRACE(delegated ? "delegated responder" : "issuer");
    lab_.setDelegatedOcspResponder(delegated);
    const auto response =
        http_.post(lab_.pki().ocspUrl(lab::kIssuingCa), readBytes(dir_ / "req.der"),
                   {{"content-type", "application/ocsp-request"}});
    ASSERT_EQ(response.statusCode, 200);
    writeBytes(dir_ / "resp.der", response.body);
    // -verify_other offers the issuing CA certificate as a candidate when openssl looks for the
    // response's signer; trust itself still comes from the root in -CAfile.
    const auto verify =
        runCommand("openssl ocsp -respin " + path("resp.der") + " -CAfile " + path("root-ca.pem") +
                   " -verify_other " + path("issuing-ca.pem") + " -issuer " +
                   path("issuing-ca.pem") + " -sha256 -cert " + path("signer.pem"));
    EXPECT_EQ(verify.exitCode, 0) << verify.output;
    EXPECT_NE(verify.output.find("Response verify OK"), std::string::npos) << verify.output;
    EXPECT_NE(verify.output.find("signer.pem: good"), std::string::npos) << verify.output;
  }
}

TEST_F(TrustServicesLabTest, RevokedCertificateShowsInOcspAndCrl) {
  const Bytes serial = lab_.pki().get(lab::kSigner).serial();
  // The status is set once, by serial number, and must then show in both the OCSP answer and the
  // CRL.
  lab_.setOcspStatus(serial, OcspCertStatus::revoked);
  const auto makeRequest = runCommand("openssl ocsp -issuer " + path("issuing-ca.pem") + " -cert " +
                                      path("signer.pem") + " -no_nonce -reqout " + path("req.der"));
  ASSERT_EQ(makeRequest.exitCode, 0) << makeRequest.output;
  writeBytes(dir_ / "resp.der",
             http_.post(lab_.pki().ocspUrl(lab::kIssuingCa), readBytes(dir_ / "req.der"), {}).body);
  // -noverify skips the signature check, because this test looks at the reported status alone.
  // Both OCSP commands here leave out -sha256 and so agree on openssl's default identifier digest.
  const auto status =
      runCommand("openssl ocsp -respin " + path("resp.der") + " -noverify" + " -issuer " +
                 path("issuing-ca.pem") + " -cert " + path("signer.pem"));
  EXPECT_NE(status.output.find("revoked"), std::string::npos) << status.output;

  writeBytes(dir_ / "crl.der", http_.get(lab_.pki().crlUrl(lab::kIssuingCa)).body);
  // Given -CAfile, openssl checks the CRL's signature with the issuing CA's key. The text form
  // prints serials in upper-case hex, hence toHexUpper below.
  const auto crl = runCommand("openssl crl -inform DER -in " + path("crl.der") + " -CAfile " +
                              path("issuing-ca.pem") + " -text");
  EXPECT_NE(crl.output.find("verify OK"), std::string::npos) << crl.output;
  EXPECT_NE(crl.output.find(toHexUpper(serial)), std::string::npos) << crl.output;
  // SetUp does not reset certificate statuses, so without this line the signer would stay revoked
  // for later tests using the shared lab.
  lab_.setOcspStatus(serial, OcspCertStatus::good);
}

TEST_F(TrustServicesLabTest, FaultsApplyToTheNextRequestsThenClear) {
  // A count of 2 spoils two requests: the first and second GET return 503, and the third gets the
  // DER certificate again without any call to clear the fault.
  lab_.setFault(Endpoint::caIssuers, {.count = 2, .httpStatus = 503});
  const std::string url = lab_.pki().caIssuersUrl(lab::kRootCa);
  EXPECT_EQ(http_.get(url).statusCode, 503);
  EXPECT_EQ(http_.get(url).statusCode, 503);
  EXPECT_EQ(http_.get(url).body, lab_.pki().get(lab::kRootCa).der());

  // The same kind of fault in its text form: for one request the certificate is served as PEM
  // instead of DER.
  lab_.setFault(Endpoint::caIssuers, parseFaultSpec("pem,count=1"));
  const std::string pem(textOf(http_.get(url).body));
  EXPECT_TRUE(pem.starts_with("-----BEGIN CERTIFICATE-----")) << pem;
  // A status that is not a number and an unknown word must both be refused, so a mistyped
  // specification cannot pass as "no fault".
  EXPECT_THROW(parseFaultSpec("status=abc"), std::invalid_argument);
  EXPECT_THROW(parseFaultSpec("explode"), std::invalid_argument);
}

}  // namespace
}  // namespace velmora::testing

namespace velmora::testing {
namespace {

TEST(LabPkiTest, ASavedPkiKeepsItsRootsAndRenewsOnlyTheShortLivedUnit) {
  TempDir dir;
  const std::string base = "http://127.0.0.1:1";
  const LabPki made = LabPki::generate(base);
  made.save(dir.path().string());
  // Whether the certificate still holds `days` from now.
  const auto holdsFor = [](const IssuedCertificate& certificate, int days) {
    // X509_cmp_time gives a positive result only when notAfter lies after `then`; it returns 0 on
    // error, which therefore counts as not holding.
    std::time_t then = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() +
                                                            std::chrono::hours(24 * days));
    return X509_cmp_time(X509_get0_notAfter(certificate.x509()), &then) > 0;
  };

  // Its unit about to run out (two days left), as a lab kept for weeks finds it.
  CertificateRequest ending;
  ending.subject = {{"CN", "Ending TSU"}};
  ending.extendedKeyUsage = "critical,timeStamping";
  ending.validFor = std::chrono::hours(48);
  // Signed by the TSA root that was just saved, so the replacement unit still belongs to the
  // stored PKI and differs from a usual one in its short life.
  const IssuedCertificate old = issueCertificate(ending, &made.get(lab::kTsaRootCa));
  // These overwrite the files written by save(), so the names must be the ones load() reads.
  writeBytes(dir.path() / "short-lived-tsa.pem", bytesOf(old.pem()));
  writeBytes(dir.path() / "short-lived-tsa.key.pem", bytesOf(old.keyPem()));

  const auto loaded = LabPki::load(dir.path().string(), base);
  ASSERT_TRUE(loaded);
  for (const char* name : {lab::kRootCa, lab::kTsaRootCa, lab::kSigner, lab::kTsa}) {
    EXPECT_EQ(loaded->get(name).der(), made.get(name).der()) << name;
  }
  EXPECT_NE(loaded->get(lab::kShortLivedTsa).der(), old.der());
  // Together the two checks place the new expiry between 29 and 31 days from now.
  EXPECT_TRUE(holdsFor(loaded->get(lab::kShortLivedTsa), 29)) << "a month from now again";
  EXPECT_FALSE(holdsFor(loaded->get(lab::kShortLivedTsa), 31));
  // Saved, so the next start finds it as it is.
  const auto again = LabPki::load(dir.path().string(), base);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->get(lab::kShortLivedTsa).der(), loaded->get(lab::kShortLivedTsa).der());

  // Another address: a new PKI.
  EXPECT_FALSE(LabPki::load(dir.path().string(), "http://127.0.0.1:2"));
}

}  // namespace
}  // namespace velmora::testing
