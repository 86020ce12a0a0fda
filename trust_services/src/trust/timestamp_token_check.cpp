/*
 * Judges RFC 3161 tokens and reads their parts, all through OpenSSL's CMS and TS parsers.
 * checkTimeStampToken is the strict check of a fresh answer against its request;
 * timeStampTokenFault asks only whether a token's signature holds and stamps given bytes, so it
 * suits old tokens. The readers below return the imprint, time and certificates without verifying
 * anything. timeStampAuthorityProblem combines them to ask whether the signer reaches a trust
 * anchor at the token's time. Each function parses the token anew, and they share no state but
 * OpenSSL's per-thread error queue.
 */
#include "trust/timestamp_token_check.hpp"

#include "handles/openssl_handles.hpp"
#include "trust/certificate_match.hpp"

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/ts.h>

#include <algorithm>
#include <ctime>
#include <limits>

namespace velmora::sigcard {
namespace {

// For CMS_get0_signers: the caller owns that stack but not the certificates in it, which belong to
// the CMS. Freeing them along with the stack would drop references never taken.
struct BorrowedX509StackDeleter {
  void operator()(STACK_OF(X509) * stack) const noexcept { sk_X509_free(stack); }
};

// Stricter than a bare d2i call: the structure must fill the input exactly. A 1000-byte
// ContentInfo followed by 2 more bytes leaves the cursor at 1000 of 1002 and gives null. Errors
// stay queued, so callers clear the queue themselves.
UniqueHandle<CMS_ContentInfo> parseCms(BytesView der) {
  if (der.empty() || der.size() > static_cast<std::size_t>(std::numeric_limits<long>::max())) {
    return nullptr;
  }
  const unsigned char* cursor = der.data();
  UniqueHandle<CMS_ContentInfo> cms(
      d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(der.size())));
  if (!cms || cursor != der.data() + der.size()) return nullptr;
  return cms;
}

// The TSTInfo a token signs, decoded; null when the token holds none.
UniqueHandle<TS_TST_INFO> tstInfoOf(CMS_ContentInfo* cms) {
  if (OBJ_obj2nid(CMS_get0_eContentType(cms)) != NID_id_smime_ct_TSTInfo) return nullptr;
  ASN1_OCTET_STRING** content = CMS_get0_content(cms);
  // A detached signature has the content type but no content, which leaves the inner pointer null.
  if (content == nullptr || *content == nullptr) return nullptr;
  const unsigned char* cursor = ASN1_STRING_get0_data(*content);
  return UniqueHandle<TS_TST_INFO>(d2i_TS_TST_INFO(nullptr, &cursor, ASN1_STRING_length(*content)));
}

// Whether the certificate the token's one SignerInfo names is among those it
// carries: without it, its signature says nothing either way.
bool carriesSignerCertificate(CMS_ContentInfo* cms) {
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
  if (signers == nullptr || sk_CMS_SignerInfo_num(signers) != 1) return false;
  CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, 0);
  // get1 hands over a stack with its own references, so the owning handle frees both. It is null
  // when the CMS carries no certificates, which the loop condition covers.
  UniqueX509Stack carried(CMS_get1_certs(cms));
  for (int i = 0; carried && i < sk_X509_num(carried.get()); ++i) {
    // Matches by the issuer and serial or the key identifier in the SignerInfo; 0 means equal.
    if (CMS_SignerInfo_cert_cmp(signer, sk_X509_value(carried.get(), i)) == 0) return true;
  }
  return false;
}

// Returns the oldest queued error and drops the rest. The queue must therefore be cleared before
// the operation being reported, or an earlier, unrelated error would be named.
std::string openSslReason() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "no detail";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// RFC 3161, 2.3: the one extended key usage timeStamping, marked critical.
bool hasCriticalTimeStampingUsage(X509* certificate) {
  const auto flags = X509_get_extension_flags(certificate);
  if ((flags & EXFLAG_INVALID) != 0 || (flags & EXFLAG_XKUSAGE) == 0) return false;
  // The mask is compared whole, not tested for one bit: timeStamping alone gives 0x40, while
  // serverAuth beside it gives 0x41 and is refused.
  if (X509_get_extended_key_usage(certificate) != XKU_TIMESTAMP) return false;
  // The usage mask does not tell whether the extension was critical, so the extension itself is
  // looked up.
  const int index = X509_get_ext_by_NID(certificate, NID_ext_key_usage, -1);
  return index >= 0 && X509_EXTENSION_get_critical(X509_get_ext(certificate, index)) == 1;
}

std::time_t toTimeT(std::chrono::system_clock::time_point time) {
  return std::chrono::system_clock::to_time_t(time);
}

}  // namespace

// The steps build on each other: type and signer count come before the signature, the signature
// before its signer is asked for, and the parsed TSTInfo before imprint, nonce and time. The first
// failure is returned as text.
std::optional<std::string> checkTimeStampToken(BytesView token,
                                               const TimeStampTokenExpectation& expected) {
  ERR_clear_error();
  const auto cms = parseCms(token);
  if (!cms) return "the token is not a DER CMS structure";
  if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed)
    return "the token is not SignedData";
  if (OBJ_obj2nid(CMS_get0_eContentType(cms.get())) != NID_id_smime_ct_TSTInfo) {
    return "the token does not hold a TSTInfo";
  }
  // With one signer, the certificate judged below is surely the one whose signature was verified.
  // A missing signer list counts as -1 and is refused too.
  if (sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(cms.get())) != 1) {
    return "the token does not have exactly one signer";
  }
  // The signature over the TSTInfo, with the certificate the token names; the
  // certificate's own chain is the business of the validation material.
  if (CMS_verify(cms.get(), nullptr, nullptr, nullptr, nullptr,
                 CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) != 1) {
    return "the token's signature does not verify (" + openSslReason() + ")";
  }
  // CMS_verify is what attaches the signer certificates, so this must come after it. The
  // certificates live as long as `cms`.
  std::unique_ptr<STACK_OF(X509), BorrowedX509StackDeleter> signers(CMS_get0_signers(cms.get()));
  if (!signers || sk_X509_num(signers.get()) != 1) return "the token's signer is not known";
  X509* signer = sk_X509_value(signers.get(), 0);
  if (!hasCriticalTimeStampingUsage(signer)) {
    return "the token's signer is not a time-stamping certificate (critical timeStamping "
           "extended key usage)";
  }

  ASN1_OCTET_STRING** content = CMS_get0_content(cms.get());
  if (content == nullptr || *content == nullptr) return "the token has no TSTInfo";
  const unsigned char* cursor = ASN1_STRING_get0_data(*content);
  const long length = ASN1_STRING_length(*content);
  UniqueHandle<TS_TST_INFO> info(d2i_TS_TST_INFO(nullptr, &cursor, length));
  // The TSTInfo must fill the signed content; left-over bytes would be signed but never looked at.
  if (!info || cursor != ASN1_STRING_get0_data(*content) + length) {
    return "the token's TSTInfo does not parse";
  }

  TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
  const X509_ALGOR* algorithm = TS_MSG_IMPRINT_get_algo(imprint);
  const ASN1_OBJECT* algorithmOid = nullptr;
  X509_ALGOR_get0(&algorithmOid, nullptr, nullptr, algorithm);
  // The algorithm is settled first, since equal bytes mean something only under the same hash.
  if (OBJ_obj2nid(algorithmOid) != NID_sha256) return "the token's imprint is not SHA-256";
  const ASN1_OCTET_STRING* message = TS_MSG_IMPRINT_get_msg(imprint);
  const BytesView imprinted(ASN1_STRING_get0_data(message),
                            static_cast<std::size_t>(ASN1_STRING_length(message)));
  // With both end iterators given, std::equal also compares lengths: a truncated or empty imprint
  // does not match.
  if (!std::equal(imprinted.begin(), imprinted.end(), expected.sha256Digest.begin(),
                  expected.sha256Digest.end())) {
    return "the token's message imprint is not the digest sent";
  }

  const ASN1_INTEGER* nonce = TS_TST_INFO_get_nonce(info.get());
  if (expected.nonce) {
    std::uint64_t value = 0;
    // The conversion fails for a negative nonce or one above 64 bits; such a nonce cannot be ours.
    // The error it queues is cleared before returning.
    if (nonce == nullptr || ASN1_INTEGER_get_uint64(&value, nonce) != 1 ||
        value != *expected.nonce) {
      ERR_clear_error();
      return "the token's nonce is not the request's";
    }
  } else if (nonce != nullptr) {
    return "the token carries a nonce that was not asked for";
  }

  // Comparisons answer -2 for a time they cannot read: a rejection, never a pass.
  const ASN1_GENERALIZEDTIME* genTime = TS_TST_INFO_get_time(info.get());
  const std::time_t earliest = toTimeT(expected.now - expected.tolerance);
  const std::time_t latest = toTimeT(expected.now + expected.tolerance);
  // Both bounds are exclusive. With now at 12:00:00 and the default 10 minutes, 11:50:01 passes
  // while 11:50:00 compares as 0 and is refused.
  if (genTime == nullptr || ASN1_TIME_cmp_time_t(genTime, earliest) != 1 ||
      ASN1_TIME_cmp_time_t(genTime, latest) != -1) {
    return "the token's time is not near the current time";
  }
  // The TSA's certificate must have been valid when it stamped.
  const int afterStart = ASN1_TIME_compare(genTime, X509_get0_notBefore(signer));
  const int beforeEnd = ASN1_TIME_compare(genTime, X509_get0_notAfter(signer));
  // Unlike the window above, the certificate's first and last second count as valid. Listing the
  // accepted results also turns -2 into a refusal.
  if ((afterStart != 0 && afterStart != 1) || (beforeEnd != 0 && beforeEnd != -1)) {
    return "the token's signer was not valid at the token's time";
  }
  return std::nullopt;
}

// Says nothing about the signer's key usage, its trust or the token's age. The order decides the
// kind: a missing signer certificate would make CMS_verify fail too, so it is looked for first and
// not reported as an invalid signature.
std::optional<TimeStampTokenFault> timeStampTokenFault(BytesView token, BytesView digest) {
  using Kind = TimeStampTokenFault::Kind;
  ERR_clear_error();
  const auto cms = parseCms(token);
  if (!cms) return TimeStampTokenFault{Kind::unreadable, "the token is not a CMS structure"};
  const auto info = tstInfoOf(cms.get());
  if (!info) return TimeStampTokenFault{Kind::unreadable, "the token does not hold a TSTInfo"};
  if (!carriesSignerCertificate(cms.get())) {
    return TimeStampTokenFault{Kind::signerUnknown,
                               "the token does not carry its signer's certificate"};
  }
  // No extra certificates are passed, so only those in the token are used. The flags leave out the
  // signer's chain, so no store is needed, and keep the content from being converted as text.
  if (CMS_verify(cms.get(), nullptr, nullptr, nullptr, nullptr,
                 CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) != 1) {
    return TimeStampTokenFault{Kind::signatureInvalid,
                               "the token's signature does not verify (" + openSslReason() + ")"};
  }
  const ASN1_OCTET_STRING* message =
      TS_MSG_IMPRINT_get_msg(TS_TST_INFO_get_msg_imprint(info.get()));
  const BytesView imprinted(ASN1_STRING_get0_data(message),
                            static_cast<std::size_t>(ASN1_STRING_length(message)));
  // The imprint's algorithm is not looked at here: the caller must have hashed with the one
  // timeStampImprintAlgorithm names, or the bytes will not match.
  if (!std::equal(imprinted.begin(), imprinted.end(), digest.begin(), digest.end())) {
    return TimeStampTokenFault{Kind::imprintMismatch, "the token does not stamp these bytes"};
  }
  return std::nullopt;
}

std::optional<std::string> checkTimeStampTokenStamps(BytesView token, BytesView digest) {
  if (auto fault = timeStampTokenFault(token, digest)) return std::move(fault->text);
  return std::nullopt;
}

std::optional<TimeStampImprint> timeStampImprint(BytesView token) {
  const auto cms = parseCms(token);
  const auto info = cms ? tstInfoOf(cms.get()) : nullptr;
  // Nothing is reported from the queue, so a failed parse must not leave errors for the next
  // OpenSSL user.
  ERR_clear_error();
  if (!info) return std::nullopt;
  TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
  const ASN1_OBJECT* oid = nullptr;
  X509_ALGOR_get0(&oid, nullptr, nullptr, TS_MSG_IMPRINT_get_algo(imprint));
  char text[128];
  const int length = OBJ_obj2txt(text, sizeof text, oid, 1);
  // OBJ_obj2txt returns the full length even when it had to cut the text, so 128 or more means
  // truncated. The final 1 above asks for digits, not a name: SHA-256 gives
  // 2.16.840.1.101.3.4.2.1, 22 characters.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text) return std::nullopt;
  const ASN1_OCTET_STRING* message = TS_MSG_IMPRINT_get_msg(imprint);
  const unsigned char* data = ASN1_STRING_get0_data(message);
  return TimeStampImprint{std::string(text, static_cast<std::size_t>(length)),
                          Bytes(data, data + ASN1_STRING_length(message))};
}

std::optional<std::string> timeStampImprintAlgorithm(BytesView token) {
  if (auto imprint = timeStampImprint(token)) return std::move(imprint->algorithm);
  return std::nullopt;
}

std::optional<std::chrono::system_clock::time_point> timeStampTime(BytesView token) {
  const auto cms = parseCms(token);
  const auto info = cms ? tstInfoOf(cms.get()) : nullptr;
  ERR_clear_error();
  std::tm parts{};
  if (!info || ASN1_TIME_to_tm(TS_TST_INFO_get_time(info.get()), &parts) != 1) return std::nullopt;
  // genTime is in UTC, hence timegm: 12:00:00Z stays noon UTC whatever the host's zone, where
  // mktime would shift it.
  return std::chrono::system_clock::from_time_t(timegm(&parts));
}

// Empty when the token does not parse, carries no certificates or lacks its signer's; otherwise
// the signer comes first, which timeStampAuthorityProblem relies on. `current` and `next` only
// point into `carried`, which must outlive them.
std::vector<Bytes> timeStampSignerChain(BytesView token) {
  std::vector<Bytes> chain;
  const auto cms = parseCms(token);
  if (!cms) return chain;
  UniqueX509Stack carried(CMS_get1_certs(cms.get()));
  if (!carried) return chain;
  // The signer: the carried certificate that the SignerInfo names.
  CMS_SignerInfo* signerInfo = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), 0);
  if (signerInfo == nullptr) return chain;
  X509* current = nullptr;
  for (int i = 0; i < sk_X509_num(carried.get()) && current == nullptr; ++i) {
    if (CMS_SignerInfo_cert_cmp(signerInfo, sk_X509_value(carried.get(), i)) == 0) {
      current = sk_X509_value(carried.get(), i);
    }
  }
  // i2d_X509 allocates the buffer when given a null pointer, so it is freed here after the copy.
  auto append = [&](X509* certificate) {
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    if (length > 0) chain.emplace_back(der, der + length);
    OPENSSL_free(der);
  };
  // Then, as long as one of the carried certificates issued the last one, that
  // one; a certificate that issued itself ends the chain.
  for (int step = 0; current != nullptr && step <= sk_X509_num(carried.get()); ++step) {
    // The step limit ends the walk when certificates issued each other. With two such
    // certificates, steps 0 to 2 run and the first appears again as the third entry.
    append(current);
    X509* next = nullptr;
    for (int i = 0; i < sk_X509_num(carried.get()) && next == nullptr; ++i) {
      X509* candidate = sk_X509_value(carried.get(), i);
      // A self-issued certificate would match itself, so equal ones are excluded; finding no other
      // issuer ends the chain. Among several issuers the first carried one is taken.
      if (X509_cmp(candidate, current) != 0 && certmatch::issuedBy(current, candidate)) {
        next = candidate;
      }
    }
    current = next;
  }
  return chain;
}

std::vector<Bytes> timeStampTokenCertificates(BytesView token) {
  std::vector<Bytes> out;
  const auto cms = parseCms(token);
  if (!cms) return out;
  UniqueX509Stack certificates(CMS_get1_certs(cms.get()));
  if (!certificates) return out;
  for (int i = 0; i < sk_X509_num(certificates.get()); ++i) {
    unsigned char* der = nullptr;
    const int length = i2d_X509(sk_X509_value(certificates.get(), i), &der);
    if (length > 0) out.emplace_back(der, der + length);
    OPENSSL_free(der);
  }
  return out;
}

// Judges the authority only; signature and imprint are left to the checks above. `more` can supply
// intermediates the token does not carry.
std::optional<std::string> timeStampAuthorityProblem(BytesView token,
                                                     const validation::TrustAnchorSource* anchors,
                                                     const std::vector<Bytes>& more) {
  std::vector<Bytes> chain = timeStampSignerChain(token);
  if (chain.empty()) return "the token names no signer";
  // anchoredAt takes the first entry as the certificate to check and the rest as a pool of
  // possible issuers. The signer must stay in front, while order and repeats after it do not
  // matter.
  for (const Bytes& certificate : timeStampTokenCertificates(token)) chain.push_back(certificate);
  for (const Bytes& certificate : more) chain.push_back(certificate);
  const auto time = timeStampTime(token);
  if (!time) return "the token states no time";
  // Validity is judged at the token's own time, so a certificate that has expired since then can
  // still pass.
  if (auto problem = validation::anchoredAt(chain, *time, anchors)) {
    return "the time-stamping authority's certificate does not reach a trust anchor (" + *problem +
           ")";
  }
  return std::nullopt;
}

}  // namespace velmora::sigcard
