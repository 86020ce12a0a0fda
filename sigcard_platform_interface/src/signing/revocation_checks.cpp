/*
 * Decides whether the bytes of an OCSP reply or a CRL prove something about one certificate of a
 * given issuer. Each check parses its inputs, ties the reply to the issuer by signature and tests
 * its thisUpdate, leaving through rejected at the first failure. Evidence marked verified can
 * report revoked as well as good, so callers need to read the status too. The checks keep no state
 * of their own beyond OpenSSL's error queue, which they clear on entry and on rejection.
 */
#include "signing/revocation_checks.hpp"

#include "openssl_handles.hpp"
#include "signing/certificate_match.hpp"

#include <openssl/err.h>

#include <ctime>
#include <limits>

namespace velmora::sigcard {
namespace {

// The evidence keeps its defaults, so verified stays false, status unknown and der empty. Clearing
// the queue stops errors from a refused reply from showing up in a later OpenSSL call.
RevocationEvidence rejected(std::string reason) {
  ERR_clear_error();
  RevocationEvidence evidence;
  evidence.reason = std::move(reason);
  return evidence;
}

bool fitsLong(BytesView bytes) {
  return !bytes.empty() && bytes.size() <= static_cast<std::size_t>(std::numeric_limits<long>::max());
}

// A responder the issuer made for OCSP signing (RFC 6960, 4.2.2.2).
bool isDelegatedResponder(X509* responder, X509* issuer) {
  // The flag test is needed beside the usage test: X509_get_extended_key_usage returns all bits
  // set when the extension is absent, so a certificate without it would otherwise pass as a
  // responder.
  return certmatch::issuedBy(responder, issuer) &&
         (X509_get_extension_flags(responder) & EXFLAG_XKUSAGE) != 0 &&
         (X509_get_extended_key_usage(responder) & XKU_OCSP_SIGN) != 0;
}

}  // namespace

RevocationEvidence checkOcspResponse(BytesView response, BytesView certificate, BytesView issuer,
                                     std::chrono::system_clock::time_point now) {
  ERR_clear_error();
  if (!fitsLong(response)) return rejected("empty OCSP response");
  const unsigned char* cursor = response.data();
  UniqueHandle<OCSP_RESPONSE> parsed(
      d2i_OCSP_RESPONSE(nullptr, &cursor, static_cast<long>(response.size())));
  // Parsing moves cursor to the end of the object; a cursor short of the buffer's end means
  // trailing bytes, which are refused.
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
  if (!subject || !issuerCertificate) return rejected("the certificate or its issuer does not parse");

  // The signer: the issuer itself, or a responder certificate the issuer made.
  UniqueX509Stack issuerOnly(sk_X509_new_null());
  if (!issuerOnly || sk_X509_push(issuerOnly.get(), issuerCertificate.get()) == 0) {
    return rejected("out of memory");
  }
  // sk_X509_push takes no reference, so the stack needs one of its own beside the handle's.
  X509_up_ref(issuerCertificate.get());
  X509* signer = nullptr;
  // Only looks the signer up by its responder ID, and proves nothing yet. The issuer is offered as
  // an extra certificate because a reply it signed directly may not include it.
  if (OCSP_resp_get0_signer(basic.get(), &signer, issuerOnly.get()) != 1 || signer == nullptr) {
    return rejected("the responder's certificate is not in the response");
  }
  if (X509_cmp(signer, issuerCertificate.get()) != 0 &&
      !isDelegatedResponder(signer, issuerCertificate.get())) {
    return rejected("signed by neither the issuer nor a responder it authorised");
  }
  UniqueX509Stack signerOnly(sk_X509_new_null());
  if (!signerOnly || sk_X509_push(signerOnly.get(), signer) == 0) return rejected("out of memory");
  X509_up_ref(signer);
  // The store can stay empty because OCSP_NOVERIFY skips chain building, and OCSP_NOINTERN limits
  // the signer search to signerOnly.
  UniqueHandle<X509_STORE> emptyStore(X509_STORE_new());
  // The signer was chosen and checked above: only its key is used here.
  if (OCSP_basic_verify(basic.get(), signerOnly.get(), emptyStore.get(),
                        OCSP_NOINTERN | OCSP_NOVERIFY | OCSP_NOCHECKS) != 1) {
    return rejected("the response's signature does not verify");
  }

  // A CertID match includes the hash algorithm, so the SHA-256 here has to agree with the one used
  // in the request.
  UniqueHandle<OCSP_CERTID> id(
      OCSP_cert_to_id(EVP_sha256(), subject.get(), issuerCertificate.get()));
  if (!id) return rejected("cannot form the CertID");
  int status = -1;
  int reason = -1;
  ASN1_GENERALIZEDTIME* revokedAt = nullptr;
  ASN1_GENERALIZEDTIME* thisUpdate = nullptr;
  ASN1_GENERALIZEDTIME* nextUpdate = nullptr;
  if (OCSP_resp_find_status(basic.get(), id.get(), &status, &reason, &revokedAt, &thisUpdate,
                            &nextUpdate) != 1) {
    return rejected("the response is not about the certificate asked for");
  }
  // With a skew of five minutes, at 12:00 a thisUpdate of 12:04 passes and one of 12:06 is
  // refused.
  const std::time_t latestThisUpdate =
      std::chrono::system_clock::to_time_t(now + kRevocationClockSkew);
  if (thisUpdate == nullptr || ASN1_TIME_cmp_time_t(thisUpdate, latestThisUpdate) > 0) {
    return rejected("the response's thisUpdate is in the future");
  }
  if (nextUpdate != nullptr &&
      ASN1_TIME_cmp_time_t(nextUpdate, std::chrono::system_clock::to_time_t(now)) < 0) {
    return rejected("the response's nextUpdate has passed");
  }

  RevocationEvidence evidence;
  evidence.status = status == V_OCSP_CERTSTATUS_GOOD      ? RevocationStatus::good
                    : status == V_OCSP_CERTSTATUS_REVOKED ? RevocationStatus::revoked
                                                          : RevocationStatus::unknown;
  if (evidence.status == RevocationStatus::unknown) {
    return rejected("the responder does not know the certificate");
  }
  evidence.verified = true;
  evidence.der.assign(response.begin(), response.end());
  return evidence;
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
  if (X509_NAME_cmp(X509_CRL_get_issuer(crl.get()), X509_get_subject_name(issuerCertificate.get())) !=
      0) {
    return rejected("the CRL's issuer is not the certificate's issuer");
  }
  EVP_PKEY* key = X509_get0_pubkey(issuerCertificate.get());
  if (key == nullptr || X509_CRL_verify(crl.get(), key) != 1) {
    return rejected("the CRL's signature does not verify with the issuer's key");
  }
  const std::time_t latest = std::chrono::system_clock::to_time_t(now + kRevocationClockSkew);
  if (ASN1_TIME_cmp_time_t(X509_CRL_get0_lastUpdate(crl.get()), latest) > 0) {
    return rejected("the CRL's thisUpdate is in the future");
  }
  X509_REVOKED* entry = nullptr;
  RevocationEvidence evidence;
  evidence.verified = true;
  // The CRL lists revoked certificates only, so not being found in it is read as good.
  evidence.status = X509_CRL_get0_by_cert(crl.get(), &entry, subject.get()) == 1
                        ? RevocationStatus::revoked
                        : RevocationStatus::good;
  // Stores the DER from crlFromBody and not body, which may have been PEM.
  evidence.der = std::move(*der);
  return evidence;
}

}  // namespace velmora::sigcard
