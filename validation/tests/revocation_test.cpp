// SPDX-License-Identifier: GPL-3.0-or-later
// Revocation and chains as a recipient's validator meets them: replies in
// the security store matched whatever hash their CertID uses, strays and
// forgeries among them said, what a signature lacks fetched from the lab
// (never from anywhere else) unless offline, and an expired or revoked
// signer valid only with a timestamp before the event.

#include "engine/document_timestamp.hpp"
#include "validation_fixtures.hpp"

#include <gtest/gtest.h>

namespace velmora::validation::test {
namespace {

using std::chrono::system_clock;
using namespace std::chrono_literals;

bool hasReason(const SignatureReport& report, ReasonCode code) {
  return std::any_of(report.reasons.begin(), report.reasons.end(),
                     [&](const Reason& reason) { return reason.code == code; });
}

// The details come out in the order the report lists its reasons, which lets callers compare them
// by index or as a whole vector; a report without the code gives an empty one.
std::vector<std::string> detailsOf(const SignatureReport& report, ReasonCode code) {
  std::vector<std::string> out;
  for (const auto& reason : report.reasons) {
    if (reason.code == code) out.push_back(reason.detail);
  }
  return out;
}

std::string describe(const std::vector<SignatureReport>& reports) {
  std::string out;
  for (const auto& report : reports) {
    out += report.fieldName + ": " + statusText(report.status) + ", " + levelText(report.level) +
           ", revocation: " + report.revocation;
    for (const auto& reason : report.reasons) out += "; " + reasonText(reason);
    out += "\n";
  }
  return out;
}

// With a null first argument ASN1_TIME_set allocates a new object, which the handle then owns. The
// time keeps whole seconds only.
UniqueHandle<ASN1_STRING> asn1Time(system_clock::time_point at) {
  return UniqueHandle<ASN1_STRING>(ASN1_TIME_set(nullptr, system_clock::to_time_t(at)));
}

// An OCSP response about `subject` as a responder would make it, signed by
// `signer` (its issuer, unless said otherwise).
struct OcspAnswer {
  // The tests fill this struct by position, so the order of the fields matters. Left as {}, it is
  // a good answer with a SHA-1 CertID, dated now and signed by the issuer.
  const EVP_MD* certIdHash = EVP_sha1();
  int status = V_OCSP_CERTSTATUS_GOOD;
  // Used only when the status is revoked; for a good answer it stays at the epoch and is not
  // passed on.
  system_clock::time_point revokedAt = {};
  // Also sets the end of the answer's life: ocspResponse puts nextUpdate seven days after it.
  system_clock::time_point thisUpdate = system_clock::now();
  bool otherSerial = false;
  // Borrowed, and null means the issuer signs. Whatever it points to must outlive the call to
  // ocspResponse.
  const testing::IssuedCertificate* signer = nullptr;
};

// Builds the answer from the inside out: CertID, single status, signed basic response, outer
// response, DER. Each layer is finished before the next encloses it. A failed status or signature
// fails the test through EXPECT, but the function still goes on and returns what it has.
Bytes ocspResponse(const testing::IssuedCertificate& subject,
                   const testing::IssuedCertificate& issuer, const OcspAnswer& answer) {
  // The CertID holds hashes of the issuer's name and key, made with the chosen algorithm, next to
  // the subject's serial in plain. That is why one certificate has a different CertID under SHA-1
  // and SHA-256.
  UniqueHandle<OCSP_CERTID> id(OCSP_cert_to_id(answer.certIdHash, subject.x509(), issuer.x509()));
  if (answer.otherSerial) {
    ASN1_INTEGER* serial = nullptr;
    // The get0 call hands out a pointer into the CertID itself, not a copy, so writing to serial
    // below changes the id in place. A subject with serial 41 gets an answer about 42, with the
    // issuer hashes still right. The pointer must not be freed here.
    OCSP_id_get0_info(nullptr, nullptr, nullptr, &serial, id.get());
    UniqueHandle<BIGNUM> next(ASN1_INTEGER_to_BN(serial, nullptr));
    BN_add_word(next.get(), 1);
    BN_to_ASN1_INTEGER(next.get(), serial);
  }
  UniqueHandle<OCSP_BASICRESP> basic(OCSP_BASICRESP_new());
  const auto thisUpdate = asn1Time(answer.thisUpdate);
  const auto nextUpdate = asn1Time(answer.thisUpdate + 24h * 7);
  const auto revokedAt = asn1Time(answer.revokedAt);
  // OpenSSL wants a revocation time for a revoked status, and good answers pass null instead; the
  // key-compromise reason matters only for revoked ones. The call copies the CertID and the times,
  // so the handles here keep their own.
  EXPECT_NE(OCSP_basic_add1_status(
                basic.get(), id.get(), answer.status, OCSP_REVOKED_STATUS_KEYCOMPROMISE,
                answer.status == V_OCSP_CERTSTATUS_REVOKED ? revokedAt.get() : nullptr,
                thisUpdate.get(), nextUpdate.get()),
            nullptr);
  const testing::IssuedCertificate& signer = answer.signer ? *answer.signer : issuer;
  // Signing comes after the status is added, since the signature covers it. With flags 0 the
  // signer's certificate travels inside the response, and producedAt is the present moment even
  // when thisUpdate was set to another time.
  EXPECT_EQ(OCSP_basic_sign(basic.get(), signer.x509(), signer.key(), EVP_sha256(), nullptr, 0), 1);
  UniqueHandle<OCSP_RESPONSE> response(
      OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic.get()));
  // A null pointer makes i2d allocate the buffer, which has to go back through OPENSSL_free. It
  // returns a negative length on failure; the max turns that into an empty result instead of a
  // range running backwards.
  unsigned char* der = nullptr;
  const int length = i2d_OCSP_RESPONSE(response.get(), &der);
  Bytes out(der, der + std::max(length, 0));
  OPENSSL_free(der);
  return out;
}

// A CA nobody in the document knows, and a CRL of it.
const testing::IssuedCertificate& strangerCa() {
  // Made once and kept for the whole run, so the forged response and the stray CRL come from the
  // same key and name, and a pointer to it in an OcspAnswer stays good.
  static const testing::IssuedCertificate ca = [] {
    testing::CertificateRequest request;
    request.subject = {{"CN", "Stranger CA"}};
    request.isCa = true;
    return testing::issueCertificate(request, nullptr);
  }();
  return ca;
}

// An empty CRL, properly signed and current, so that the only thing out of place in the document
// is its issuer.
Bytes strangerCrl() {
  const auto& ca = strangerCa();
  UniqueHandle<X509_CRL> crl(X509_CRL_new());
  // The version field counts from zero: 1 stands for a v2 CRL.
  X509_CRL_set_version(crl.get(), 1);
  X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(ca.x509()));
  // The set1 calls copy the time, so the temporary handle may die at the end of the statement.
  X509_CRL_set1_lastUpdate(crl.get(), asn1Time(system_clock::now() - 1min).get());
  X509_CRL_set1_nextUpdate(crl.get(), asn1Time(system_clock::now() + 24h * 7).get());
  // Returns the signature's length, not 1, hence the comparison with zero. It has to follow the
  // setters above, because the signature covers the issuer and both dates.
  EXPECT_GT(X509_CRL_sign(crl.get(), ca.key(), EVP_sha256()), 0);
  unsigned char* der = nullptr;
  const int length = i2d_X509_CRL(crl.get(), &der);
  Bytes out(der, der + std::max(length, 0));
  OPENSSL_free(der);
  return out;
}

// Fetches only from the lab: a test never sends anything beyond 127.0.0.1,
// whatever a certificate names.
class LoopbackOnly final : public http::HttpClient {
 public:
  // The list is borrowed from the fixture and shared by each client its factory makes, so it has
  // to outlive them.
  explicit LoopbackOnly(std::vector<std::string>* asked) : asked_(asked) {}
  http::Response send(const http::Request& request) override {
    // The colon closes the host part, so a longer host name that merely begins with the same
    // digits does not pass. The failure is recorded before the throw: even if the validator
    // catches the exception and carries on, the test still fails.
    if (!request.url.starts_with("http://127.0.0.1:")) {
      ADD_FAILURE() << "asked beyond the lab: " << request.url;
      throw http::UnsupportedUrlError("not the lab: " + request.url);
    }
    // Noted before sending, so a request that the lab then answers with an error, or that throws,
    // still counts as asked.
    asked_->push_back(request.url);
    return inner_.send(request);
  }
  void close() override { inner_.close(); }

 private:
  http::CurlHttpClient inner_;
  std::vector<std::string>* asked_;
};

// Holds the lab's signer and issuing CA, the anchors and the list of fetched URLs. The options
// made here point at anchors_ and, when online, capture this, so they must not be used after the
// fixture is gone.
class RevocationTest : public sigcard::test::LabTest {
 protected:
  const testing::IssuedCertificate& signer_ = lab_.pki().get(testing::lab::kSigner);
  const testing::IssuedCertificate& issuing_ = lab_.pki().get(testing::lab::kIssuingCa);
  const FixedTrustAnchors anchors_ = labAnchors();
  std::vector<std::string> asked_;

  // The argument is the time to judge at, which lets a test look at a signature after its
  // certificate has expired without waiting for it.
  ValidationOptions offline(system_clock::time_point now = system_clock::now()) {
    ValidationOptions options{&anchors_, now};
    options.offline = true;
    return options;
  }
  ValidationOptions online() {
    ValidationOptions options{&anchors_};
    options.httpClients = [this] { return std::make_unique<LoopbackOnly>(&asked_); };
    return options;
  }
  // Compares only the end of the URL, so the host and port in front of the path do not matter.
  bool askedFor(const std::string& path) const {
    return std::any_of(asked_.begin(), asked_.end(),
                       [&](const std::string& url) { return url.ends_with(path); });
  }
};

// Each answer is put in the store alone, so the outcome rests on that answer. A validator that
// matched with one fixed hash would report the others as unmatched, which the loop rules out for
// each case.
TEST_F(RevocationTest, StoredOcspAnswersCountWhateverTheHashOfTheirCertId) {
  const Bytes signedPdf = signedElsewhere({signer_.der(), issuing_.der()});
  // The signature has just been made, so an hour ago lies before its claimed time and the revoked
  // cases must come out broken, not indeterminate.
  const auto hourAgo = system_clock::now() - 1h;
  struct Case {
    const char* name;
    OcspAnswer answer;
    Status status;
    std::optional<ReasonCode> reason;
  };
  const Case cases[] = {
      {"SHA-1, revoked before signing",
       {EVP_sha1(), V_OCSP_CERTSTATUS_REVOKED, hourAgo},
       Status::broken,
       ReasonCode::revoked},
      {"SHA-256, revoked before signing",
       {EVP_sha256(), V_OCSP_CERTSTATUS_REVOKED, hourAgo},
       Status::broken,
       ReasonCode::revoked},
      {"SHA-1, good", {EVP_sha1()}, Status::validWithPermittedUpdates, std::nullopt},
      {"SHA-512, good", {EVP_sha512()}, Status::validWithPermittedUpdates, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The store is added after signing, so even a good answer gives validWithPermittedUpdates here
    // and not plain valid.
    const auto reports =
        validatePdf(withStore(signedPdf, {ocspResponse(signer_, issuing_, c.answer)}), offline());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(statusText(reports[0].status), statusText(c.status)) << describe(reports);
    if (c.reason) {
      EXPECT_TRUE(hasReason(reports[0], *c.reason)) << describe(reports);
    }
    EXPECT_FALSE(hasReason(reports[0], ReasonCode::revocationDataUnmatched)) << describe(reports);
    EXPECT_TRUE(reports[0].revocation.starts_with("OCSP response in the document"))
        << describe(reports);
  }
}

// Separates two kinds of useless reply: one about something else is unmatched, one about the
// signer but wrongly signed is rejected. Neither may spoil a genuine answer stored beside them.
TEST_F(RevocationTest, StrayAndForgedRepliesInTheStoreAreSaidNotDropped) {
  const Bytes signedPdf = signedElsewhere({signer_.der(), issuing_.der()});
  // The last true is otherSerial: the right CA signs it, but for the serial after the signer's.
  const Bytes otherSerial = ocspResponse(
      signer_, issuing_, {EVP_sha1(), V_OCSP_CERTSTATUS_GOOD, {}, system_clock::now(), true});
  // The reverse of the stray one: the CertID fits the signer exactly, and only the signature, made
  // by the stranger's key, is wrong.
  const Bytes forged = ocspResponse(
      signer_, issuing_,
      {EVP_sha256(), V_OCSP_CERTSTATUS_GOOD, {}, system_clock::now(), false, &strangerCa()});
  const Bytes genuine = ocspResponse(signer_, issuing_, {});
  struct Case {
    const char* name;
    Bytes pdf;
    Status status;
    std::vector<std::string> unmatched;  // how each stray reply begins
    // Compared as whole texts and in order, unlike the unmatched ones, of which only the beginning
    // is checked.
    std::vector<std::string> rejected;
  };
  const Case cases[] = {
      {"a response for another serial, a CRL of another issuer",
       withStore(signedPdf, {otherSerial}, {strangerCrl()}),
       Status::indeterminate,
       {"an OCSP response about serial ", "a CRL of CN=Stranger CA"},
       {}},
      {"a forged response beside a stray one and the genuine one",
       withStore(signedPdf, {forged, otherSerial, genuine}),
       Status::validWithPermittedUpdates,
       {"an OCSP response about serial "},
       {"an OCSP response in the document: signed by neither the issuer nor a responder it "
        "authorised"}},
      // The engine's own B-LTA: every reply it stores is about a certificate
      // of the document (the signer's, its CA's, the authorities').
      {"our B-LTA", labSign(testing::makeClassicPdf()), Status::validWithPermittedUpdates, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reports = validatePdf(c.pdf, offline());
    ASSERT_FALSE(reports.empty());
    const SignatureReport& report = reports.front();
    EXPECT_EQ(statusText(report.status), statusText(c.status)) << describe(reports);
    const auto unmatched = detailsOf(report, ReasonCode::revocationDataUnmatched);
    // The counts must agree before the loop below indexes both lists. In the second case three
    // replies are stored but one is expected here: the forged one goes to the rejected list and
    // the genuine one settles the status.
    ASSERT_EQ(unmatched.size(), c.unmatched.size()) << describe(reports);
    for (std::size_t i = 0; i < unmatched.size(); ++i) {
      EXPECT_TRUE(unmatched[i].starts_with(c.unmatched[i])) << unmatched[i];
    }
    EXPECT_EQ(detailsOf(report, ReasonCode::revocationDataRejected), c.rejected)
        << describe(reports);
  }
  // The stray response names whose it would be: the serial after the
  // signer's, under the signer's CA.
  const auto strays = detailsOf(validatePdf(withStore(signedPdf, {otherSerial}), offline())[0],
                                ReasonCode::revocationDataUnmatched);
  ASSERT_EQ(strays.size(), 1u);
  EXPECT_NE(strays[0].find("CN=Velmora Lab Issuing CA"), std::string::npos) << strays[0];
}

// Runs the same two documents against a lab whose services fail in different ways. The order to
// expect is the responder first and the CRL after it, with the missing CA certificate fetched when
// the document holds only the signer's.
TEST_F(RevocationTest, WhatTheDocumentLacksIsFetchedFromTheLabUnlessOffline) {
  const Bytes signerOnly = signedElsewhere({signer_.der()});
  const Bytes withIssuer = signedElsewhere({signer_.der(), issuing_.der()});
  const Bytes signerSerial = signer_.serial();
  struct Case {
    const char* name;
    // Points at one of the two documents above, which are shared between the cases and outlive the
    // table.
    const Bytes* pdf;
    bool offline;
    std::function<void()> arrange;
    Status status;
    std::optional<ReasonCode> reason;
    std::string revocation;                 // how the revocation used begins
    // Paths that must be among those asked for; others may have been asked too and are not
    // reported.
    std::vector<std::string> fetched = {};  // paths asked for at the lab
  };
  const Case cases[] = {
      {"only the signer's certificate: its CA over AIA, its status from the responder",
       &signerOnly,
       false,
       [] {},
       Status::valid,
       std::nullopt,
       "OCSP response from its responder (good)",
       {"/ca/issuing-ca.cer", "/ocsp/issuing-ca"}},
      {"only the signer's certificate, offline", &signerOnly, true, [] {}, Status::signerNotTrusted,
       ReasonCode::notAnchored, ""},
      {"with its CA, offline", &withIssuer, true, [] {}, Status::indeterminate,
       ReasonCode::noRevocationData, "none in the document"},
      {"the responder down: the CRL",
       &withIssuer,
       false,
       [&] { lab_.setFault(testing::Endpoint::ocsp, {.httpStatus = 503}); },
       Status::valid,
       std::nullopt,
       "CRL from its distribution point (not listed)",
       {"/crl/issuing-ca.crl"}},
      {"the responder and the CRL location down", &withIssuer, false,
       [&] {
         // Both faults are needed: with the responder alone down, the case before shows the CRL
         // still making the signature valid.
         lab_.setFault(testing::Endpoint::ocsp, {.httpStatus = 503});
         lab_.setFault(testing::Endpoint::crl, {.httpStatus = 503});
       },
       Status::indeterminate, ReasonCode::noRevocationData,
       "none in the document, and none from its issuer's services"},
      {"the responder answers about another serial", &withIssuer, false,
       [&] {
         // The same mismatch that leaves a stored reply unmatched is a rejection here, since this
         // reply was given to a question about the signer. The CRL is down as well, or it could
         // settle the status in the responder's place.
         lab_.setFault(testing::Endpoint::ocsp, {.ocspOtherSerial = true});
         lab_.setFault(testing::Endpoint::crl, {.httpStatus = 503});
       },
       Status::indeterminate, ReasonCode::revocationDataRejected, "none in the document"},
      {"the responder says revoked (an hour before it signed)", &withIssuer, false,
       [&] { lab_.setOcspStatus(signerSerial, testing::OcspCertStatus::revoked); }, Status::broken,
       ReasonCode::revoked, "OCSP response from its responder (revoked)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left before arrange sets up its own. Without it the 503 on the
    // CRL or the wrong-serial fault would still be in force when the revoked case runs.
    lab_.clearFaults();
    lab_.clearRequests();
    asked_.clear();
    c.arrange();
    const auto reports = validatePdf(*c.pdf, c.offline ? offline() : online());
    // Put back at once, before the ASSERT below can leave the test with the signer still marked
    // revoked.
    lab_.setOcspStatus(signerSerial, testing::OcspCertStatus::good);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(statusText(reports[0].status), statusText(c.status)) << describe(reports);
    if (c.reason) {
      EXPECT_TRUE(hasReason(reports[0], *c.reason)) << describe(reports);
    }
    EXPECT_TRUE(reports[0].revocation.starts_with(c.revocation)) << describe(reports);
    // Fetched evidence is no stored evidence: the level stays.
    if (reports[0].status != Status::broken) {
      EXPECT_EQ(reports[0].level, PadesLevel::bB) << describe(reports);
    }
    for (const std::string& path : c.fetched) EXPECT_TRUE(askedFor(path)) << path;
    // Two checks because offline() installs no client factory: asked_ would stay empty even if the
    // validator used a client of its own, and the lab's request log would show one that reached
    // the lab.
    if (c.offline) {
      EXPECT_TRUE(asked_.empty());
      EXPECT_TRUE(lab_.requests().empty());
    }
  }
  lab_.clearFaults();
}

// Judges one signer against an event, revocation or expiry, with and without a timestamp that
// proves the signature came first. The claimed signing time alone can condemn a signature but not
// save it.
TEST_F(RevocationTest, AnExpiredOrRevokedSignerNeedsATimestampBeforeTheEvent) {
  const Bytes signedPdf = signedElsewhere({signer_.der(), issuing_.der()});
  // A document timestamp right after it (a second B-T form).
  Bytes stamped = signedPdf;
  // Extends the bytes in place, so stamped is a copy and signedPdf stays without a timestamp for
  // the cases that need it so.
  ASSERT_TRUE(sigcard::addDocumentTimestamp(stamped, sigcard::TsaRetryTiming::system(), nullptr,
                                            &anchors_));
  // Our own: a signature timestamp.
  const Bytes lta = labSign(testing::makeClassicPdf());
  // Cuts the file at the end of its second revision. What was appended later is gone, so the reply
  // added by withStore is not judged beside the store the engine wrote.
  const Bytes timestamped = prefix(lta, revisionEnds(lta)[1]);

  // Taken after the signing and timestamping above, so those times are not later than now, and a
  // revocation at now + 1min falls after them. Moving this line up could turn that order round.
  const auto now = system_clock::now();
  // Revoked a minute from now, as a responder says two minutes from now.
  const Bytes revokedLater = ocspResponse(
      signer_, issuing_, {EVP_sha1(), V_OCSP_CERTSTATUS_REVOKED, now + 1min, now + 2min});
  // Revoked an hour before the claimed signing time, so the later document timestamp proves
  // nothing useful and the case stays broken.
  const Bytes revokedBefore =
      ocspResponse(signer_, issuing_, {EVP_sha1(), V_OCSP_CERTSTATUS_REVOKED, now - 1h});
  const Bytes good = ocspResponse(signer_, issuing_, {});
  const auto expired = X509_get0_notAfter(signer_.x509());
  std::tm parts{};
  // Gives the parts in UTC, which is why timegm and not mktime reads them back; mktime would shift
  // the moment by the local time zone.
  ASSERT_EQ(ASN1_TIME_to_tm(expired, &parts), 1);
  // One day past the end: a certificate that ends at noon on 1 June is judged at noon on 2 June.
  const auto afterExpiry = system_clock::from_time_t(timegm(&parts)) + 24h;

  struct Case {
    const char* name;
    Bytes pdf;
    system_clock::time_point at;
    Status status;
    std::optional<ReasonCode> reason;
  };
  const Case cases[] = {
      {"revoked later, only its claimed time before", withStore(signedPdf, {revokedLater}), now,
       Status::indeterminate, ReasonCode::revokedNoProofOfTime},
      {"revoked later, a document timestamp before", withStore(stamped, {revokedLater}), now,
       Status::validWithPermittedUpdates, std::nullopt},
      {"revoked later, its own timestamp before", withStore(timestamped, {revokedLater}), now,
       Status::validWithPermittedUpdates, std::nullopt},
      {"revoked before its claimed time, a document timestamp after",
       withStore(stamped, {revokedBefore}), now, Status::broken, ReasonCode::revoked},
      {"expired, only its claimed time before", withStore(signedPdf, {good}), afterExpiry,
       Status::indeterminate, ReasonCode::notValidNoProofOfTime},
      {"expired, a document timestamp before", withStore(stamped, {good}), afterExpiry,
       Status::validWithPermittedUpdates, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reports = validatePdf(c.pdf, offline(c.at));
    // Not a count of one, as in the other tests: a file with a document timestamp may list that as
    // well. The signature under test is the first report.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(statusText(reports[0].status), statusText(c.status)) << describe(reports);
    if (c.reason) {
      EXPECT_TRUE(hasReason(reports[0], *c.reason)) << describe(reports);
    }
  }
}

}  // namespace
}  // namespace velmora::validation::test
