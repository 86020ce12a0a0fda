/*
 * Decides whether an OCSP response or a CRL is acceptable evidence about one certificate at a
 * given time, and walks a list to collect such evidence. Both checks go from form to signer to
 * validity times, and only then read the status, so nothing is taken from data whose signature has
 * not been verified. The first failed step ends in rejected() with a reason for the log. walkChain
 * finds each certificate's issuer, leaves the asking to the caller's fetch function and keeps only
 * verified answers, which lets OCSP and CRL share one loop.
 */
#include "trust/revocation_checks.hpp"

#include "handles/openssl_handles.hpp"
#include "trust/certificate_match.hpp"
#include "trust/engine_log.hpp"

#include <openssl/err.h>

#include <algorithm>
#include <ctime>
#include <limits>

namespace velmora::sigcard {
namespace {

// Also empties OpenSSL's error queue for this thread, so that errors left by a failed parse or
// verification are not blamed on a later, unrelated call.
RevocationEvidence rejected(std::string reason) {
  ERR_clear_error();
  RevocationEvidence evidence;
  evidence.reason = std::move(reason);
  return evidence;
}

// ASN1_TIME comparisons answer -2 for a time they cannot read: that is a
// rejection, never a pass.
bool later(const ASN1_TIME* time, std::chrono::system_clock::time_point than) {
  const int order = ASN1_TIME_cmp_time_t(time, std::chrono::system_clock::to_time_t(than));
  return order == 1;
}
// Strict like later(): a time equal to the limit, to the second, is neither earlier nor later and
// so fails both tests.
bool earlier(const ASN1_TIME* time, std::chrono::system_clock::time_point than) {
  const int order = ASN1_TIME_cmp_time_t(time, std::chrono::system_clock::to_time_t(than));
  return order == -1;
}
// Null is tested first because a field may be absent from the parsed structure.
bool readable(const ASN1_TIME* time) { return time != nullptr && ASN1_TIME_check(time) == 1; }

// The d2i functions take the length as a long, so a larger size would not survive the cast.
bool fitsLong(BytesView bytes) {
  return !bytes.empty() &&
         bytes.size() <= static_cast<std::size_t>(std::numeric_limits<long>::max());
}

// A responder the issuer made for OCSP signing (RFC 6960, 4.2.2.2), valid now.
bool isDelegatedResponder(X509* responder, X509* issuer,
                          std::chrono::system_clock::time_point now) {
  // The EXFLAG_XKUSAGE test can't be dropped: without an extended key usage extension,
  // X509_get_extended_key_usage returns all bits set, and any certificate of the issuer would pass
  // as an OCSP signer. The clock allowance applies to notBefore only; an expired responder gets
  // none.
  const auto flags = X509_get_extension_flags(responder);
  return certmatch::issuedBy(responder, issuer) && (flags & EXFLAG_INVALID) == 0 &&
         (flags & EXFLAG_XKUSAGE) != 0 &&
         (X509_get_extended_key_usage(responder) & XKU_OCSP_SIGN) != 0 &&
         earlier(X509_get0_notBefore(responder), now + kRevocationClockSkew) &&
         later(X509_get0_notAfter(responder), now);
}

}  // namespace

RevocationEvidence checkOcspResponse(BytesView response, BytesView certificate, BytesView issuer,
                                     std::chrono::system_clock::time_point now) {
  ERR_clear_error();
  if (!fitsLong(response)) return rejected("empty OCSP response");
  const unsigned char* cursor = response.data();
  UniqueHandle<OCSP_RESPONSE> parsed(
      d2i_OCSP_RESPONSE(nullptr, &cursor, static_cast<long>(response.size())));
  // The cursor stops after the parsed object, so any trailing bytes also lead to rejection. This
  // matters because the response is later stored byte for byte.
  if (!parsed || cursor != response.data() + response.size()) {
    return rejected("not a DER OCSP response");
  }
  const int responseStatus = OCSP_response_status(parsed.get());
  if (responseStatus != OCSP_RESPONSE_STATUS_SUCCESSFUL) {
    return rejected(std::string("unsuccessful OCSP status ") +
                    OCSP_response_status_str(responseStatus));
  }
  UniqueHandle<OCSP_BASICRESP> basic(OCSP_response_get1_basic(parsed.get()));
  if (!basic) return rejected("not a basic OCSP response");

  const auto subject = certmatch::parseCertificate(certificate);
  const auto issuerCertificate = certmatch::parseCertificate(issuer);
  if (!subject || !issuerCertificate)
    return rejected("the certificate or its issuer does not parse");

  // The signer: the issuer itself, or a responder certificate the issuer made.
  UniqueX509Stack issuerOnly(sk_X509_new_null());
  if (!issuerOnly || sk_X509_push(issuerOnly.get(), issuerCertificate.get()) == 0) {
    return rejected("out of memory");
  }
  // Pushing doesn't add a reference, yet both the stack and issuerCertificate release one when
  // they go. The extra reference is taken only after the push has succeeded, otherwise it would
  // leak.
  X509_up_ref(issuerCertificate.get());
  X509* signer = nullptr;
  // Finds the certificate that matches the responder ID, in issuerOnly or among those sent with
  // the response. The signer is borrowed from one of them, so both must outlive its use.
  if (OCSP_resp_get0_signer(basic.get(), &signer, issuerOnly.get()) != 1 || signer == nullptr) {
    return rejected("the responder's certificate is not in the response");
  }
  // Being named as signer proves nothing yet. The certificate must be the issuer's own or pass the
  // delegation test, since anyone can put a certificate into a response.
  if (X509_cmp(signer, issuerCertificate.get()) != 0 &&
      !isDelegatedResponder(signer, issuerCertificate.get(), now)) {
    return rejected("signed by neither the issuer nor a responder it authorised");
  }
  UniqueX509Stack signerOnly(sk_X509_new_null());
  if (!signerOnly || sk_X509_push(signerOnly.get(), signer) == 0) return rejected("out of memory");
  X509_up_ref(signer);
  // The store can stay empty because OCSP_NOVERIFY skips building a chain. OCSP_NOINTERN keeps the
  // lookup to signerOnly, so a certificate inside the response can't take the place of the one
  // just checked.
  UniqueHandle<X509_STORE> emptyStore(X509_STORE_new());
  // The signer was chosen and checked above: only its key is used here.
  if (OCSP_basic_verify(basic.get(), signerOnly.get(), emptyStore.get(),
                        OCSP_NOINTERN | OCSP_NOVERIFY | OCSP_NOCHECKS) != 1) {
    return rejected("the response's signature does not verify");
  }

  // A response can hold answers about several certificates, so a valid signature alone doesn't
  // show that this one is meant. The result and the times read from it point into basic.
  OCSP_SINGLERESP* single = singleResponseFor(basic.get(), subject.get(), issuerCertificate.get());
  if (single == nullptr) return rejected("the response is not about the certificate asked for");
  int reason = -1;
  ASN1_GENERALIZEDTIME* revokedAt = nullptr;
  ASN1_GENERALIZEDTIME* thisUpdate = nullptr;
  ASN1_GENERALIZEDTIME* nextUpdate = nullptr;
  const int status = OCSP_single_get0_status(single, &reason, &revokedAt, &thisUpdate, &nextUpdate);
  // The allowance lets a responder's clock run slightly ahead of ours without its fresh answers
  // being refused.
  if (!readable(thisUpdate) || !earlier(thisUpdate, now + kRevocationClockSkew)) {
    return rejected("the response's thisUpdate is in the future");
  }
  if (nextUpdate != nullptr) {
    if (!readable(nextUpdate) || !later(nextUpdate, now)) {
      return rejected("the response's nextUpdate has passed");
    }
  } else if (!later(thisUpdate, now - kOcspMaxAgeWithoutNextUpdate)) {
    // Without a nextUpdate the responder promises nothing: an old "good" may
    // be a replay from before a revocation.
    return rejected("the response has no nextUpdate and is older than a day");
  }

  RevocationEvidence evidence;
  evidence.status = status == V_OCSP_CERTSTATUS_GOOD      ? RevocationStatus::good
                    : status == V_OCSP_CERTSTATUS_REVOKED ? RevocationStatus::revoked
                                                          : RevocationStatus::unknown;
  // An unknown status is rejected although it is properly signed. The certificate then stays
  // uncovered, and a CRL can still be tried for it.
  if (evidence.status == RevocationStatus::unknown) {
    return rejected("the responder does not know the certificate");
  }
  evidence.verified = true;
  evidence.der.assign(response.begin(), response.end());
  return evidence;
}

// Finds the first answer about this certificate by computing its CertID again with the hash the
// responder used. An answer that identifies the certificate by SHA-1 is thus found even though the
// request used SHA-256. The pointer returned belongs to basic; null means no match.
OCSP_SINGLERESP* singleResponseFor(OCSP_BASICRESP* basic, X509* certificate, X509* issuer) {
  if (basic == nullptr || certificate == nullptr || issuer == nullptr) return nullptr;
  const int count = OCSP_resp_count(basic);
  for (int i = 0; i < count; ++i) {
    OCSP_SINGLERESP* single = OCSP_resp_get0(basic, i);
    const OCSP_CERTID* answered = single ? OCSP_SINGLERESP_get0_id(single) : nullptr;
    ASN1_OBJECT* hash = nullptr;
    if (answered == nullptr || OCSP_id_get0_info(nullptr, &hash, nullptr, nullptr,
                                                 const_cast<OCSP_CERTID*>(answered)) != 1) {
      continue;
    }
    const EVP_MD* md = hash != nullptr ? EVP_get_digestbyobj(hash) : nullptr;
    // A hash OpenSSL doesn't know can't be recomputed, so that entry is passed over and the rest
    // are still tried.
    if (md == nullptr) continue;
    UniqueHandle<OCSP_CERTID> expected(OCSP_cert_id_new(md, X509_get_subject_name(issuer),
                                                        X509_get0_pubkey_bitstr(issuer),
                                                        X509_get_serialNumber(certificate)));
    if (expected && OCSP_id_cmp(expected.get(), answered) == 0) return single;
  }
  // Entries that were passed over may have left OpenSSL errors behind.
  ERR_clear_error();
  return nullptr;
}

RevocationEvidence checkCrl(BytesView body, BytesView certificate, BytesView issuer,
                            std::chrono::system_clock::time_point now) {
  ERR_clear_error();
  const auto der = certmatch::crlFromBody(body);
  if (!der) return rejected("not a CRL");
  const unsigned char* cursor = der->data();
  UniqueHandle<X509_CRL> crl(d2i_X509_CRL(nullptr, &cursor, static_cast<long>(der->size())));
  const auto subject = certmatch::parseCertificate(certificate);
  const auto issuerCertificate = certmatch::parseCertificate(issuer);
  if (!crl || !subject || !issuerCertificate) return rejected("not a CRL");
  // The name comparison is a cheap first test that gives a more precise reason; the proof is the
  // signature check after it.
  if (X509_NAME_cmp(X509_CRL_get_issuer(crl.get()),
                    X509_get_subject_name(issuerCertificate.get())) != 0) {
    return rejected("the CRL's issuer is not the certificate's issuer");
  }
  EVP_PKEY* key = X509_get0_pubkey(issuerCertificate.get());
  if (key == nullptr || X509_CRL_verify(crl.get(), key) != 1) {
    return rejected("the CRL's signature does not verify with the issuer's key");
  }
  const ASN1_TIME* lastUpdate = X509_CRL_get0_lastUpdate(crl.get());
  if (!readable(lastUpdate) || !earlier(lastUpdate, now + kRevocationClockSkew)) {
    return rejected("the CRL's thisUpdate is in the future");
  }
  const ASN1_TIME* nextUpdate = X509_CRL_get0_nextUpdate(crl.get());
  // A CRL may come without a nextUpdate; one that is present must be readable and still ahead,
  // with no clock allowance.
  if (nextUpdate != nullptr && (!readable(nextUpdate) || !later(nextUpdate, now))) {
    return rejected("the CRL's nextUpdate has passed");
  }
  // A delta CRL lists only the changes since a base CRL: alone it says
  // nothing about a certificate it does not list.
  if (X509_CRL_get_ext_by_NID(crl.get(), NID_delta_crl, -1) >= 0) {
    return rejected("a delta CRL is not a complete list");
  }
  X509_REVOKED* entry = nullptr;
  RevocationEvidence evidence;
  evidence.verified = true;
  // The lookup gives 0 for a certificate not listed, 1 for a revoked one and 2 for an entry marked
  // removeFromCRL. Only 1 means revoked, so being absent from a verified, complete list counts as
  // good.
  evidence.status = X509_CRL_get0_by_cert(crl.get(), &entry, subject.get()) == 1
                        ? RevocationStatus::revoked
                        : RevocationStatus::good;
  evidence.der = std::move(*der);
  return evidence;
}

// Indices in covered and revoked refer to chain, but answers has no such link. If certificates 0
// and 1 are both answered by the same CRL, covered is {0, 1} while answers holds one element.
ChainRevocation walkChain(const std::vector<Bytes>& chain, std::string_view kind,
                          const std::set<std::size_t>& skip, const EvidenceFetch& fetch) {
  ChainRevocation found;
  // A certificate can only be asked about with another listed one as its issuer, so fewer than two
  // leave nothing to do.
  if (chain.size() < 2) return found;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const std::string prefix = std::string(kind) + ": cert[" + std::to_string(i) + "] ";
    if (skip.contains(i)) {
      enginelog::info(prefix + "skipped (OCSP covered)");
      continue;
    }
    const auto issuer = certmatch::findIssuer(chain, i);
    if (!issuer) {
      // A root, or a certificate whose issuer is not listed: nobody to ask
      // about it, and no key to check an answer with.
      enginelog::info(prefix + (kind == "CRL" ? "no issuer in the list; not looked at"
                                              : "no issuer in the list; not asked"));
      continue;
    }
    auto evidence = fetch(chain[i], chain[*issuer], prefix);
    // A failed or rejected answer leaves the index out of covered, which is how the later CRL pass
    // knows to look at it.
    if (!evidence || !evidence->verified) continue;
    found.covered.insert(i);
    if (evidence->status == RevocationStatus::revoked) {
      enginelog::warn(prefix + "the certificate is REVOKED");
      found.revoked.insert(i);
    }
    // Certificates of one issuer share its CRL: kept once.
    if (std::find(found.answers.begin(), found.answers.end(), evidence->der) ==
        found.answers.end()) {
      // The move comes last because the status and the duplicate search above still need the
      // evidence intact.
      found.answers.push_back(std::move(evidence->der));
    }
  }
  return found;
}

}  // namespace velmora::sigcard
