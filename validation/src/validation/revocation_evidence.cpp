// SPDX-License-Identifier: GPL-3.0-or-later
#include "validation/revocation_evidence.hpp"

#include "handles/openssl_handles.hpp"
#include "trust/certificate_match.hpp"
#include "trust/crl_client.hpp"
#include "trust/ocsp_client.hpp"
#include "trust/revocation_checks.hpp"
#include "validation/openssl_text.hpp"

#include <openssl/err.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <set>

namespace velmora::validation {
namespace {

// The d2i parsers take their length as a long, so a larger size would change in the cast. Both
// parsers below check this before they cast; empty input is refused as well.
bool fitsLong(BytesView bytes) {
  return !bytes.empty() &&
         bytes.size() <= static_cast<std::size_t>(std::numeric_limits<long>::max());
}

// The serial as upper-case hex, so 4096 reads "1000"; "?" stands in when a conversion fails. The
// text is copied before OpenSSL's buffer is freed, and OPENSSL_free accepts null.
std::string serialText(const ASN1_INTEGER* serial) {
  UniqueHandle<BIGNUM> number(ASN1_INTEGER_to_BN(serial, nullptr));
  if (!number) return "?";
  char* hex = BN_bn2hex(number.get());
  std::string out = hex != nullptr ? hex : "?";
  OPENSSL_free(hex);
  return out;
}

// The basic response of a DER OCSPResponse; null when it holds none.
UniqueHandle<OCSP_BASICRESP> basicOf(BytesView response) {
  if (!fitsLong(response)) return nullptr;
  // d2i moves the pointer it is given past what it has read, so it gets a copy.
  const unsigned char* cursor = response.data();
  UniqueHandle<OCSP_RESPONSE> parsed(
      d2i_OCSP_RESPONSE(nullptr, &cursor, static_cast<long>(response.size())));
  if (!parsed) return nullptr;
  // The get1 call hands over a reference of its own, so the result stays valid after `parsed` is
  // freed on return.
  return UniqueHandle<OCSP_BASICRESP>(OCSP_response_get1_basic(parsed.get()));
}

UniqueHandle<X509_CRL> parseCrl(BytesView body) {
  const auto der = sigcard::certmatch::crlFromBody(body);
  if (!der || !fitsLong(*der)) return nullptr;
  const unsigned char* cursor = der->data();
  return UniqueHandle<X509_CRL>(d2i_X509_CRL(nullptr, &cursor, static_cast<long>(der->size())));
}

// The times an OCSP response states for `certificate`, read before its
// checks so that they are made as of the response's own time.
struct OcspTimes {
  TimePoint thisUpdate;
  std::optional<TimePoint> revokedAt;
};

std::optional<OcspTimes> ocspTimes(BytesView response, X509* certificate, X509* issuer) {
  const auto basic = basicOf(response);
  // `single` and the times read from it point into `basic`. They are turned into plain time points
  // here because they die with it on return.
  OCSP_SINGLERESP* single = sigcard::singleResponseFor(basic.get(), certificate, issuer);
  if (single == nullptr) return std::nullopt;
  int reason = -1;
  ASN1_GENERALIZEDTIME* revokedAt = nullptr;
  ASN1_GENERALIZEDTIME* thisUpdate = nullptr;
  ASN1_GENERALIZEDTIME* nextUpdate = nullptr;
  const int status = OCSP_single_get0_status(single, &reason, &revokedAt, &thisUpdate, &nextUpdate);
  OcspTimes out;
  out.thisUpdate = timeOf(thisUpdate);
  if (status == V_OCSP_CERTSTATUS_REVOKED && revokedAt != nullptr)
    out.revokedAt = timeOf(revokedAt);
  return out;
}

// When the CRL lists `certificate`; `thisUpdate` is the CRL's own time.
std::optional<TimePoint> crlRevocationTime(BytesView body, X509* certificate,
                                           TimePoint* thisUpdate) {
  const auto crl = parseCrl(body);
  if (!crl) return std::nullopt;
  *thisUpdate = timeOf(X509_CRL_get0_lastUpdate(crl.get()));
  X509_REVOKED* entry = nullptr;
  // OpenSSL returns 2 for an entry marked removeFromCRL, so the test for exactly 1 treats such a
  // certificate as not revoked. The CRL's own time has already been stored by then, so the caller
  // gets it for unlisted certificates too.
  if (X509_CRL_get0_by_cert(crl.get(), &entry, certificate) != 1 || entry == nullptr)
    return std::nullopt;
  return timeOf(X509_REVOKED_get0_revocationDate(entry));
}

// Whether a CRL is meant to speak of `certificate`: its issuer's name.
bool crlNamesIssuerOf(BytesView body, X509* certificate) {
  // Compares names only and says nothing about the signature; revocationOf() leaves that to
  // checkCrl. A body that cannot be parsed counts as another issuer's.
  const auto crl = parseCrl(body);
  return crl &&
         X509_NAME_cmp(X509_CRL_get_issuer(crl.get()), X509_get_issuer_name(certificate)) == 0;
}

const char* statusWord(bool revoked, bool ocsp) {
  if (revoked) return "revoked";
  return ocsp ? "good" : "not listed";
}

// Whether a single response's CertID names a certificate among `known`: its
// serial, and its issuer's name hashed in the CertID's own algorithm (the
// issuer's key cannot be compared when the issuer is not at hand).
bool certIdNamesOneOf(OCSP_CERTID* id, const std::vector<UniqueHandle<X509>>& known) {
  ASN1_OCTET_STRING* nameHash = nullptr;
  ASN1_OBJECT* hash = nullptr;
  ASN1_INTEGER* serial = nullptr;
  if (OCSP_id_get0_info(&nameHash, &hash, nullptr, &serial, id) != 1 || nameHash == nullptr ||
      serial == nullptr) {
    return false;
  }
  const EVP_MD* md = hash != nullptr ? EVP_get_digestbyobj(hash) : nullptr;
  if (md == nullptr) return false;
  for (const auto& certificate : known) {
    // The serial is compared first because that is cheap and rules out most candidates. It is not
    // enough alone, since two issuers can use the same serial, so the issuer's name hash must
    // match too.
    if (ASN1_INTEGER_cmp(X509_get0_serialNumber(certificate.get()), serial) != 0) continue;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The lengths are compared before the bytes, because std::equal reads `length` bytes from the
    // CertID's hash and would run past a shorter one.
    if (X509_NAME_digest(X509_get_issuer_name(certificate.get()), md, digest, &length) == 1 &&
        static_cast<int>(length) == ASN1_STRING_length(nameHash) &&
        std::equal(digest, digest + length, ASN1_STRING_get0_data(nameHash))) {
      return true;
    }
  }
  return false;
}

// The subject of the certificate among `known` whose name the CertID hashes,
// so that a stray reply says whose it is; empty when none.
std::string issuerNamed(OCSP_CERTID* id, const std::vector<UniqueHandle<X509>>& known) {
  ASN1_OCTET_STRING* nameHash = nullptr;
  ASN1_OBJECT* hash = nullptr;
  if (OCSP_id_get0_info(&nameHash, &hash, nullptr, nullptr, id) != 1 || nameHash == nullptr)
    return {};
  const EVP_MD* md = hash != nullptr ? EVP_get_digestbyobj(hash) : nullptr;
  if (md == nullptr) return {};
  // Here the subjects are hashed, not the issuers as in certIdNamesOneOf: the search is for the
  // CA's own certificate, whose subject is the name the CertID hashed.
  for (const auto& certificate : known) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_NAME_digest(X509_get_subject_name(certificate.get()), md, digest, &length) == 1 &&
        static_cast<int>(length) == ASN1_STRING_length(nameHash) &&
        std::equal(digest, digest + length, ASN1_STRING_get0_data(nameHash))) {
      return nameText(X509_get_subject_name(certificate.get()));
    }
  }
  return {};
}

}  // namespace

RevocationFinding revocationOf(BytesView certificateDer, BytesView issuerDer,
                               const pdf::DssContents& dss) {
  RevocationFinding out;
  auto certificate = sigcard::certmatch::parseCertificate(certificateDer);
  auto issuer = sigcard::certmatch::parseCertificate(issuerDer);
  if (!certificate || !issuer) return out;
  // Keeps the finding that counts. The first verified reply is taken, a later good one does not
  // replace it, and a revoked one replaces a good one but never an earlier revocation. With a good
  // OCSP response followed by a CRL that lists the certificate, the CRL's time, description and
  // bytes are reported.
  auto consider = [&](bool revoked, std::optional<TimePoint> at, std::string description,
                      BytesView der) {
    if (out.found && out.revoked) return;  // a revocation already stands
    if (!out.found || revoked) {
      out.found = true;
      out.revoked = revoked;
      out.revokedAt = at;
      out.description = std::move(description);
      out.evidence.assign(der.begin(), der.end());
    }
  };
  // Several stored replies can fail for the same reason, so each sentence is kept once.
  auto reject = [&](std::string why) {
    if (std::find(out.rejected.begin(), out.rejected.end(), why) == out.rejected.end())
      out.rejected.push_back(std::move(why));
  };
  for (const Bytes& response : dss.ocspResponses) {
    // The times are read before the reply is verified because the check needs them: a response
    // whose thisUpdate is 1 March is judged as of 1 March, however long ago that was. Until the
    // check has passed, they are only the reply's own claim.
    const auto times = ocspTimes(response, certificate.get(), issuer.get());
    if (!times) continue;  // about another certificate
    const auto evidence =
        sigcard::checkOcspResponse(response, certificateDer, issuerDer, times->thisUpdate);
    if (!evidence.verified) {
      reject("an OCSP response in the document: " + evidence.reason);
      continue;
    }
    const bool revoked = evidence.status == sigcard::RevocationStatus::revoked;
    consider(revoked, times->revokedAt,
             std::string("OCSP response in the document (") + statusWord(revoked, true) + ")",
             response);
  }
  for (const Bytes& crl : dss.crls) {
    if (!crlNamesIssuerOf(crl, certificate.get())) continue;  // another issuer's
    TimePoint thisUpdate{};
    // Must run before checkCrl, since it fills `thisUpdate`, the moment the CRL is checked
    // against.
    const auto revokedAt = crlRevocationTime(crl, certificate.get(), &thisUpdate);
    const auto evidence = sigcard::checkCrl(crl, certificateDer, issuerDer, thisUpdate);
    if (!evidence.verified) {
      reject("a CRL in the document: " + evidence.reason);
      continue;
    }
    const bool revoked = evidence.status == sigcard::RevocationStatus::revoked;
    consider(revoked, revokedAt,
             std::string("CRL in the document (") + statusWord(revoked, false) + ")", crl);
  }
  // Failed parses can leave entries in OpenSSL's error queue for this thread, where a later caller
  // could take them for its own.
  ERR_clear_error();
  return out;
}

RevocationFinding fetchRevocation(BytesView certificateDer, BytesView issuerDer,
                                  const HttpClients& clients, TimePoint now) {
  RevocationFinding out;
  auto certificate = sigcard::certmatch::parseCertificate(certificateDer);
  auto issuer = sigcard::certmatch::parseCertificate(issuerDer);
  if (!certificate || !issuer) return out;
  // Each trust client takes ownership of an HTTP client, so a new one is made per call, from the
  // default factory when the caller gave none.
  const auto client = [&] { return clients ? clients() : http::makeHttpClient(); };
  // The clock stands still at `now`, so the OCSP response and the CRL are judged at the same
  // moment however long the downloads take.
  const sigcard::WallClock clock = [now] { return now; };
  // Fills the finding from one verified reply. The revocation time is kept only when the reply
  // says revoked, so `revokedAt` is never set beside a good status.
  auto use = [&](const sigcard::RevocationEvidence& evidence, std::optional<TimePoint> revokedAt,
                 const char* source, bool ocsp) {
    out.found = true;
    out.fetched = true;
    out.revoked = evidence.status == sigcard::RevocationStatus::revoked;
    out.revokedAt = out.revoked ? revokedAt : std::nullopt;
    out.description = std::string(source) + " (" + statusWord(out.revoked, ocsp) + ")";
    out.evidence = evidence.der;
  };

  sigcard::OcspClient ocsp(client(), sigcard::OcspClient::kExchangeLimit, clock);
  const auto answer = ocsp.fetchEvidence(certificateDer, issuerDer, "Validation: OCSP: ");
  ocsp.dispose();
  // A verified OCSP answer settles the matter, good or revoked, and the CRL is then not
  // downloaded.
  if (answer && answer->verified) {
    const auto times = ocspTimes(answer->der, certificate.get(), issuer.get());
    use(*answer, times ? times->revokedAt : std::nullopt, "OCSP response from its responder", true);
    return out;
  }
  // An answer that failed its check is noted with its reason and the CRL is tried next. No answer
  // at all leaves no trace in the finding.
  if (answer) out.rejected.push_back("the OCSP response of its responder: " + answer->reason);

  sigcard::CrlClient crls(client(), sigcard::CrlClient::kExchangeLimit, clock);
  const auto list = crls.fetchEvidence(certificateDer, issuerDer, "Validation: CRL: ");
  crls.dispose();
  if (list && list->verified) {
    // Only needed to satisfy the helper: the fetched CRL has already been checked against the
    // fixed clock.
    TimePoint thisUpdate{};
    use(*list, crlRevocationTime(list->der, certificate.get(), &thisUpdate),
        "CRL from its distribution point", false);
    return out;
  }
  if (list) out.rejected.push_back("the CRL of its distribution point: " + list->reason);
  return out;
}

std::vector<std::string> unmatchedRevocationData(const pdf::DssContents& dss,
                                                 const std::vector<Bytes>& certificates) {
  // `known` collects the certificates the replies may speak of, and `seen` holds their DER so that
  // each is parsed and compared once. Collecting must finish before the reports begin, because a
  // certificate carried in the last response can explain the first.
  std::vector<UniqueHandle<X509>> known;
  std::set<Bytes> seen;
  auto add = [&](const Bytes& der) {
    if (!seen.insert(der).second) return;
    if (auto parsed = sigcard::certmatch::parseCertificate(der)) known.push_back(std::move(parsed));
  };
  for (const Bytes& der : certificates) add(der);
  for (const Bytes& der : dss.certificates) add(der);
  // A responder's certificate travels in its replies; a reply about it (or a
  // CRL covering it) speaks of a certificate the document holds.
  for (const Bytes& response : dss.ocspResponses) {
    const auto basic = basicOf(response);
    const STACK_OF(X509)* carried = basic ? OCSP_resp_get0_certs(basic.get()) : nullptr;
    for (int i = 0; carried != nullptr && i < sk_X509_num(carried); ++i) {
      X509* certificate = sk_X509_value(carried, i);
      // The stack only lends its certificates, and they go away with `basic` at the end of this
      // pass. The extra reference keeps one alive in `known`; `held` gives it back when the
      // certificate is a duplicate.
      if (X509_up_ref(certificate) == 1) {
        UniqueHandle<X509> held(certificate);
        // A null pointer makes i2d_X509 allocate the buffer itself, hence the OPENSSL_free below.
        // A failed encoding returns a length that is not positive, and no bytes are then read.
        unsigned char* der = nullptr;
        const int length = i2d_X509(certificate, &der);
        if (length > 0 && seen.insert(Bytes(der, der + length)).second) {
          known.push_back(std::move(held));
        }
        OPENSSL_free(der);
      }
    }
  }

  std::vector<std::string> out;
  // Replies that differ in their bytes can lead to the same sentence, such as two responses of
  // different dates about one foreign serial; it is reported once.
  auto say = [&](std::string what) {
    if (std::find(out.begin(), out.end(), what) == out.end()) out.push_back(std::move(what));
  };
  // Shared by both loops, so a reply stored twice with identical bytes is examined once.
  std::set<Bytes> looked;
  for (const Bytes& response : dss.ocspResponses) {
    if (!looked.insert(response).second) continue;
    const auto basic = basicOf(response);
    if (!basic) {
      say("an OCSP response that cannot be read");
      continue;
    }
    // One response may answer for several certificates, so each entry is judged alone: of three
    // entries with one foreign serial, only that one is reported.
    for (int i = 0; i < OCSP_resp_count(basic.get()); ++i) {
      OCSP_SINGLERESP* single = OCSP_resp_get0(basic.get(), i);
      auto* id = const_cast<OCSP_CERTID*>(single ? OCSP_SINGLERESP_get0_id(single) : nullptr);
      if (id == nullptr || certIdNamesOneOf(id, known)) continue;
      ASN1_INTEGER* serial = nullptr;
      OCSP_id_get0_info(nullptr, nullptr, nullptr, &serial, id);
      const std::string issuer = issuerNamed(id, known);
      say("an OCSP response about serial " + serialText(serial) + " of " +
          (issuer.empty() ? std::string("an issuer the document does not hold") : issuer));
    }
  }
  for (const Bytes& body : dss.crls) {
    if (!looked.insert(body).second) continue;
    const auto crl = parseCrl(body);
    if (!crl) {
      say("a CRL that cannot be read");
      continue;
    }
    // What counts is that a known certificate was issued under the CRL issuer's name. Holding the
    // issuer's own certificate is not enough, unless that certificate is self-issued.
    const bool matches = std::any_of(known.begin(), known.end(), [&](const UniqueHandle<X509>& c) {
      return X509_NAME_cmp(X509_get_issuer_name(c.get()), X509_CRL_get_issuer(crl.get())) == 0;
    });
    if (!matches) say("a CRL of " + nameText(X509_CRL_get_issuer(crl.get())));
  }
  ERR_clear_error();
  return out;
}

}  // namespace velmora::validation
