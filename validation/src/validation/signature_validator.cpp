// SPDX-License-Identifier: GPL-3.0-or-later
#include "validation/signature_validator.hpp"

#include "asn1/der.hpp"
#include "handles/openssl_handles.hpp"
#include "pdf/pdf_document.hpp"
#include "pdf/pdf_errors.hpp"
#include "pdf/revision_analysis.hpp"
#include "trust/certificate_match.hpp"
#include "trust/revocation_checks.hpp"
#include "trust/signature_timestamp.hpp"
#include "trust/timestamp_token_check.hpp"

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/ocsp.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <set>

namespace velmora::validation {
namespace {

using Kind = pdf::RevisionChange::Kind;
using Covered = std::pair<BytesView, BytesView>;

constexpr char kRfc3161[] = "/ETSI.RFC3161";
constexpr char kCadesDetached[] = "/ETSI.CAdES.detached";

// The two covered parts of a byte range [0 a b c] inside the file.
std::optional<Covered> coveredParts(BytesView file, const std::vector<long long>& range) {
  if (range.size() != 4 || range[0] != 0) return std::nullopt;
  for (long long value : range) {
    if (value < 0) return std::nullopt;
  }
  const auto a = static_cast<std::size_t>(range[1]);
  const auto b = static_cast<std::size_t>(range[2]);
  const auto c = static_cast<std::size_t>(range[3]);
  if (a > b || b > file.size() || c > file.size() - b) return std::nullopt;
  return Covered{file.first(a), file.subspan(b, c)};
}

// The gap between the two parts holds exactly the value's hex string: an
// attacker cannot hide other bytes (another object, a second /Contents) in it.
int hexValue(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The gap between the two parts holds exactly this value's hex string: an
// attacker can hide no other bytes in it, nor show a value that is not the
// one the file carries there.
bool gapIsTheValue(BytesView file, const std::vector<long long>& range, const Bytes& contents) {
  const auto a = static_cast<std::size_t>(range[1]);
  const auto b = static_cast<std::size_t>(range[2]);
  if (b < a + 2 || file[a] != '<' || file[b - 1] != '>') return false;
  if (b - a - 2 != 2 * contents.size()) return false;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    const int high = hexValue(file[a + 1 + 2 * i]);
    const int low = hexValue(file[a + 2 + 2 * i]);
    if (high < 0 || low < 0 || static_cast<std::uint8_t>(high * 16 + low) != contents[i])
      return false;
  }
  return true;
}

std::optional<Bytes> digestOf(const Covered& covered, const EVP_MD* md) {
  if (md == nullptr) return std::nullopt;
  UniqueHandle<EVP_MD_CTX> context(EVP_MD_CTX_new());
  Bytes out(static_cast<std::size_t>(EVP_MAX_MD_SIZE));
  unsigned int length = 0;
  if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), covered.first.data(), covered.first.size()) != 1 ||
      EVP_DigestUpdate(context.get(), covered.second.data(), covered.second.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), out.data(), &length) != 1) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::optional<Bytes> digestOf(BytesView bytes, const EVP_MD* md) {
  return digestOf(Covered{bytes, BytesView()}, md);
}

const EVP_MD* digestByOid(const std::string& dotted) {
  UniqueHandle<ASN1_OBJECT> oid(OBJ_txt2obj(dotted.c_str(), 1));
  return oid ? EVP_get_digestbyobj(oid.get()) : nullptr;
}

TimePoint timeOf(const ASN1_TIME* time) {
  std::tm parts{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return {};
  return std::chrono::system_clock::from_time_t(timegm(&parts));
}

Bytes derOf(X509* certificate) {
  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate, &der);
  Bytes out;
  if (length > 0) out.assign(der, der + length);
  OPENSSL_free(der);
  return out;
}

std::string nameText(const X509_NAME* name) {
  UniqueHandle<BIO> bio(BIO_new(BIO_s_mem()));
  if (!bio || X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0) {
    return {};
  }
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

std::string commonNameOf(const X509_NAME* name) {
  const int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
  if (index < 0) return {};
  ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, value);
  std::string out;
  if (length > 0) out.assign(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
  OPENSSL_free(utf8);
  return out;
}

CertificateSummary summarize(X509* certificate) {
  CertificateSummary out;
  out.subject = nameText(X509_get_subject_name(certificate));
  out.commonName = commonNameOf(X509_get_subject_name(certificate));
  out.issuer = nameText(X509_get_issuer_name(certificate));
  UniqueHandle<BIGNUM> serial(ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr));
  if (serial) {
    char* hex = BN_bn2hex(serial.get());
    if (hex != nullptr) out.serialHex = hex;
    OPENSSL_free(hex);
  }
  out.notBefore = timeOf(X509_get0_notBefore(certificate));
  out.notAfter = timeOf(X509_get0_notAfter(certificate));
  return out;
}

// --- Time-stamp tokens -------------------------------------------------------

std::optional<TimePoint> tokenTime(BytesView token) {
  if (token.size() > static_cast<std::size_t>(std::numeric_limits<long>::max()))
    return std::nullopt;
  const unsigned char* cursor = token.data();
  UniqueHandle<PKCS7> pkcs7(d2i_PKCS7(nullptr, &cursor, static_cast<long>(token.size())));
  if (!pkcs7) return std::nullopt;
  UniqueHandle<TS_TST_INFO> info(PKCS7_to_TS_TST_INFO(pkcs7.get()));
  if (!info) return std::nullopt;
  return timeOf(TS_TST_INFO_get_time(info.get()));
}

// --- Revocation --------------------------------------------------------------

struct RevocationFinding {
  bool found = false;  // verified evidence about the certificate
  bool revoked = false;
  std::optional<TimePoint> revokedAt;
  std::string description;  // what was used, in words
  Bytes evidence;           // the reply's bytes
};

// The times an OCSP response states for `certificate`, read before its
// checks so that they are made as of the response's own time.
struct OcspTimes {
  TimePoint thisUpdate;
  std::optional<TimePoint> revokedAt;
};

std::optional<OcspTimes> ocspTimes(BytesView response, X509* certificate, X509* issuer) {
  const unsigned char* cursor = response.data();
  UniqueHandle<OCSP_RESPONSE> parsed(
      d2i_OCSP_RESPONSE(nullptr, &cursor, static_cast<long>(response.size())));
  if (!parsed) return std::nullopt;
  UniqueHandle<OCSP_BASICRESP> basic(OCSP_response_get1_basic(parsed.get()));
  if (!basic) return std::nullopt;
  UniqueHandle<OCSP_CERTID> id(OCSP_cert_id_new(EVP_sha256(), X509_get_subject_name(issuer),
                                                X509_get0_pubkey_bitstr(issuer),
                                                X509_get_serialNumber(certificate)));
  int status = -1;
  int reason = -1;
  ASN1_GENERALIZEDTIME* revokedAt = nullptr;
  ASN1_GENERALIZEDTIME* thisUpdate = nullptr;
  ASN1_GENERALIZEDTIME* nextUpdate = nullptr;
  if (!id || OCSP_resp_find_status(basic.get(), id.get(), &status, &reason, &revokedAt, &thisUpdate,
                                   &nextUpdate) != 1) {
    return std::nullopt;
  }
  OcspTimes out;
  out.thisUpdate = timeOf(thisUpdate);
  if (status == V_OCSP_CERTSTATUS_REVOKED && revokedAt != nullptr)
    out.revokedAt = timeOf(revokedAt);
  return out;
}

std::optional<TimePoint> crlRevocationTime(BytesView crlDer, X509* certificate,
                                           TimePoint* thisUpdate) {
  const unsigned char* cursor = crlDer.data();
  UniqueHandle<X509_CRL> crl(d2i_X509_CRL(nullptr, &cursor, static_cast<long>(crlDer.size())));
  if (!crl) return std::nullopt;
  *thisUpdate = timeOf(X509_CRL_get0_lastUpdate(crl.get()));
  X509_REVOKED* entry = nullptr;
  if (X509_CRL_get0_by_cert(crl.get(), &entry, certificate) != 1 || entry == nullptr)
    return std::nullopt;
  return timeOf(X509_REVOKED_get0_revocationDate(entry));
}

// What the security store's replies say of `certificate` (issued by `issuer`):
// each checked as of its own time (its signature, its responder, that it is
// about this certificate). A revocation found anywhere wins.
RevocationFinding revocationOf(BytesView certificateDer, BytesView issuerDer,
                               const pdf::DssContents& dss) {
  RevocationFinding out;
  auto certificate = sigcard::certmatch::parseCertificate(certificateDer);
  auto issuer = sigcard::certmatch::parseCertificate(issuerDer);
  if (!certificate || !issuer) return out;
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
  for (const Bytes& response : dss.ocspResponses) {
    const auto times = ocspTimes(response, certificate.get(), issuer.get());
    if (!times) continue;
    const auto evidence =
        sigcard::checkOcspResponse(response, certificateDer, issuerDer, times->thisUpdate);
    if (!evidence.verified) continue;
    consider(evidence.status == sigcard::RevocationStatus::revoked, times->revokedAt,
             std::string("OCSP response in the document (") +
                 (evidence.status == sigcard::RevocationStatus::revoked ? "revoked" : "good") + ")",
             response);
  }
  for (const Bytes& crl : dss.crls) {
    TimePoint thisUpdate{};
    const auto revokedAt = crlRevocationTime(crl, certificate.get(), &thisUpdate);
    const auto evidence = sigcard::checkCrl(crl, certificateDer, issuerDer, thisUpdate);
    if (!evidence.verified) continue;
    consider(
        evidence.status == sigcard::RevocationStatus::revoked, revokedAt,
        std::string("CRL in the document (") +
            (evidence.status == sigcard::RevocationStatus::revoked ? "revoked" : "not listed") +
            ")",
        crl);
  }
  return out;
}

// --- CMS ---------------------------------------------------------------------

struct CmsCheck {
  std::optional<ReasonCode> failure;
  std::string failureDetail;
  Bytes signerCertificate;
  std::vector<Bytes> certificates;
  Bytes signatureValue;
  std::optional<TimePoint> signingTimeAttribute;
  std::optional<ReasonCode> signingCertificate;  // mismatch or missing
};

UniqueHandle<CMS_ContentInfo> parseCms(BytesView der) {
  if (der.size() > static_cast<std::size_t>(std::numeric_limits<long>::max())) return nullptr;
  const unsigned char* cursor = der.data();
  return UniqueHandle<CMS_ContentInfo>(
      d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(der.size())));
}

// The signing-certificate attribute (v2, else v1): does its first hash name
// the signer's certificate?
std::optional<ReasonCode> checkSigningCertificate(CMS_SignerInfo* signer, BytesView certificate) {
  for (const int nid : {NID_id_smime_aa_signingCertificateV2, NID_id_smime_aa_signingCertificate}) {
    const int index = CMS_signed_get_attr_by_NID(signer, nid, -1);
    if (index < 0) continue;
    ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(signer, index), 0);
    if (value == nullptr || value->type != V_ASN1_SEQUENCE)
      return ReasonCode::signingCertificateMismatch;
    const BytesView der(ASN1_STRING_get0_data(value->value.sequence),
                        static_cast<std::size_t>(ASN1_STRING_length(value->value.sequence)));
    try {
      const auto certs = asn1::readElement(der).children().at(0).children();
      const auto id = certs.at(0).children();
      const EVP_MD* md = nid == NID_id_smime_aa_signingCertificate ? EVP_sha1() : EVP_sha256();
      std::size_t hashAt = 0;
      if (nid == NID_id_smime_aa_signingCertificateV2 && id.at(0).tag == 0x30) {
        md = digestByOid(asn1::decodeOid(id.at(0).children().at(0).content));
        hashAt = 1;
      }
      const auto& hash = id.at(hashAt);
      const auto expected = digestOf(certificate, md);
      if (hash.tag != 0x04 || !expected ||
          !std::equal(hash.content.begin(), hash.content.end(), expected->begin(),
                      expected->end())) {
        return ReasonCode::signingCertificateMismatch;
      }
      return std::nullopt;
    } catch (const std::exception&) {
      return ReasonCode::signingCertificateMismatch;
    }
  }
  return ReasonCode::signingCertificateMissing;
}

CmsCheck checkCms(BytesView der, const Covered& covered) {
  CmsCheck out;
  ERR_clear_error();
  auto cms = parseCms(der);
  STACK_OF(CMS_SignerInfo)* signers = cms ? CMS_get0_SignerInfos(cms.get()) : nullptr;
  if (signers == nullptr || sk_CMS_SignerInfo_num(signers) != 1) {
    out.failure = ReasonCode::malformed;
    out.failureDetail = "not a CMS signature with one signer";
    return out;
  }
  CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, 0);
  UniqueX509Stack certificates(CMS_get1_certs(cms.get()));
  X509* signerCertificate = nullptr;
  for (int i = 0; certificates && i < sk_X509_num(certificates.get()); ++i) {
    X509* candidate = sk_X509_value(certificates.get(), i);
    out.certificates.push_back(derOf(candidate));
    if (signerCertificate == nullptr && CMS_SignerInfo_cert_cmp(signer, candidate) == 0) {
      signerCertificate = candidate;
    }
  }
  if (signerCertificate == nullptr) {
    out.failure = ReasonCode::malformed;
    out.failureDetail = "the signer's certificate is not in the signature";
    return out;
  }
  out.signerCertificate = derOf(signerCertificate);
  // The signature over the signed attributes; the content is checked below
  // through its digest, without copying the file.
  UniqueHandle<BIO> none(BIO_new(BIO_s_mem()));
  if (none) BIO_set_mem_eof_return(none.get(), 0);
  const bool signatureVerifies =
      none && CMS_verify(cms.get(), nullptr, nullptr, none.get(), nullptr,
                         CMS_NO_SIGNER_CERT_VERIFY | CMS_NO_CONTENT_VERIFY | CMS_BINARY) == 1;
  ERR_clear_error();
  if (!signatureVerifies) {
    out.failure = ReasonCode::signatureInvalid;
    return out;
  }
  const auto* messageDigest = static_cast<const ASN1_OCTET_STRING*>(CMS_signed_get0_data_by_OBJ(
      signer, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING));
  X509_ALGOR* digestAlgorithm = nullptr;
  CMS_SignerInfo_get0_algs(signer, nullptr, nullptr, &digestAlgorithm, nullptr);
  const ASN1_OBJECT* digestOid = nullptr;
  if (digestAlgorithm != nullptr) X509_ALGOR_get0(&digestOid, nullptr, nullptr, digestAlgorithm);
  const int digestNid = digestOid ? OBJ_obj2nid(digestOid) : NID_undef;
  if (digestNid == NID_md5 || digestNid == NID_sha1) {
    out.failure = ReasonCode::malformed;
    out.failureDetail = "its digest algorithm (MD5 or SHA-1) is too weak to rely on";
    return out;
  }
  const auto digest = digestOf(covered, digestOid ? EVP_get_digestbyobj(digestOid) : nullptr);
  if (messageDigest == nullptr || !digest) {
    out.failure = ReasonCode::malformed;
    out.failureDetail = "no message digest in a known algorithm";
    return out;
  }
  const BytesView signedDigest(ASN1_STRING_get0_data(messageDigest),
                               static_cast<std::size_t>(ASN1_STRING_length(messageDigest)));
  if (!std::equal(signedDigest.begin(), signedDigest.end(), digest->begin(), digest->end())) {
    out.failure = ReasonCode::digestMismatch;
    return out;
  }
  out.signingCertificate = checkSigningCertificate(signer, out.signerCertificate);
  if (const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(signer)) {
    out.signatureValue.assign(ASN1_STRING_get0_data(value),
                              ASN1_STRING_get0_data(value) + ASN1_STRING_length(value));
  }
  const int timeIndex = CMS_signed_get_attr_by_NID(signer, NID_pkcs9_signingTime, -1);
  if (timeIndex >= 0) {
    ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(signer, timeIndex), 0);
    if (value != nullptr &&
        (value->type == V_ASN1_UTCTIME || value->type == V_ASN1_GENERALIZEDTIME)) {
      out.signingTimeAttribute = timeOf(value->value.asn1_string);
    }
  }
  return out;
}

void addReason(SignatureReport& report, ReasonCode code, std::string detail = {}) {
  Reason reason{code, std::move(detail)};
  if (std::find(report.reasons.begin(), report.reasons.end(), reason) == report.reasons.end()) {
    report.reasons.push_back(std::move(reason));
  }
}

std::string joined(const std::vector<pdf::RevisionChange>& changes) {
  std::string out;
  for (const auto& change : changes) out += (out.empty() ? "" : ", ") + changeText(change);
  return out;
}

struct Candidate {
  pdf::PdfDocument::SignatureValue value;
  std::size_t end = 0;  // of its revision; 0 when its range is unusable
};

}  // namespace

TimestampCheck checkTimestamp(BytesView token, BytesView digest, const TrustAnchorSource* anchors,
                              const std::vector<Bytes>& moreCertificates) {
  TimestampCheck out;
  if (auto problem = sigcard::checkTimeStampTokenStamps(token, digest)) {
    out.problem = *problem;
    return out;
  }
  out.verifies = true;
  out.time = tokenTime(token);
  const auto chain = sigcard::timeStampSignerChain(token);
  if (chain.empty() || !out.time) {
    out.problem = "the token names no signer or no time";
    out.verifies = false;
    return out;
  }
  if (auto signer = sigcard::certmatch::parseCertificate(chain.front())) {
    out.authority = commonNameOf(X509_get_subject_name(signer.get()));
  }
  std::vector<Bytes> pool(chain.begin(), chain.end());
  for (const Bytes& certificate : sigcard::timeStampTokenCertificates(token))
    pool.push_back(certificate);
  for (const Bytes& certificate : moreCertificates) pool.push_back(certificate);
  if (auto problem = anchoredAt(pool, *out.time, anchors)) {
    out.problem = *problem;
    return out;
  }
  out.anchored = true;
  return out;
}

BytesView signedRevision(BytesView pdf, const SignatureReport& report) {
  return pdf.first(std::min(report.revisionEnd, pdf.size()));
}

std::vector<SignatureReport> validatePdf(BytesView pdf, const ValidationOptions& options) {
  const auto document = pdf::PdfDocument::open(pdf, options.password);
  const pdf::DssContents dss = pdf::readDssContents(pdf, options.password);
  // What the file says of each field now: only for signatures whose signed
  // revision cannot be read (their claims come from that revision otherwise).
  std::map<std::string, pdf::FormFieldInfo> fields;
  for (auto& field : document->formFields()) fields.emplace(field.name, field);

  std::vector<Candidate> candidates;
  for (auto& value : document->signatureValues()) {
    Candidate candidate{std::move(value), 0};
    if (auto covered = coveredParts(pdf, candidate.value.byteRange)) {
      candidate.end =
          static_cast<std::size_t>(candidate.value.byteRange[2] + candidate.value.byteRange[3]);
    }
    candidates.push_back(std::move(candidate));
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.end < b.end; });
  // A later update may replace the security store: what any revision stored
  // counts (a dropped "revoked" reply is still found).
  pdf::DssContents stored = dss;
  std::set<std::string> timestampFields;
  for (const Candidate& candidate : candidates) {
    if (candidate.value.subFilter == kRfc3161) timestampFields.insert(candidate.value.fieldName);
    if (candidate.end == 0 || candidate.end >= pdf.size()) continue;
    try {
      const auto earlier = pdf::readDssContents(pdf.first(candidate.end), options.password);
      for (const auto* list : {&earlier.certificates})
        stored.certificates.insert(stored.certificates.end(), list->begin(), list->end());
      stored.ocspResponses.insert(stored.ocspResponses.end(), earlier.ocspResponses.begin(),
                                  earlier.ocspResponses.end());
      stored.crls.insert(stored.crls.end(), earlier.crls.begin(), earlier.crls.end());
    } catch (const std::exception&) {
      // That revision is judged on its own below.
    }
  }
  // A file readers can open only by rebuilding its cross-reference table may
  // show what no signed revision holds: nothing after a signature counts then.
  const bool recovered = document->wasRecovered();

  std::vector<SignatureReport> reports;
  // The security store of each document timestamp's revision, for B-LTA.
  struct ArchiveStamp {
    std::size_t end;
    bool good;
    std::optional<TimePoint> time;
  };
  std::vector<ArchiveStamp> archiveStamps;
  std::vector<Bytes> signerEvidence(candidates.size());

  for (std::size_t index = 0; index < candidates.size(); ++index) {
    const Candidate& candidate = candidates[index];
    const auto& value = candidate.value;
    SignatureReport report;
    report.fieldName = value.fieldName;
    report.documentTimestamp = value.subFilter == kRfc3161;
    report.revisionEnd = candidate.end;
    if (const auto field = fields.find(value.fieldName); field != fields.end()) {
      report.claimedTime = field->second.signingTime;
      report.signerName = field->second.signedName;
    }
    auto finish = [&](SignatureStatus status) {
      report.status = status;
      reports.push_back(std::move(report));
    };

    // Integrity of the range: one whole revision but the value.
    const auto covered = coveredParts(pdf, value.byteRange);
    if (!covered || !gapIsTheValue(pdf, value.byteRange, value.contents)) {
      addReason(report, ReasonCode::byteRangeInvalid);
      finish(SignatureStatus::broken);
      continue;
    }
    const BytesView revision = pdf.first(candidate.end);
    std::unique_ptr<pdf::PdfDocument> signedDocument;
    try {
      signedDocument = pdf::PdfDocument::open(revision, options.password);
      if (signedDocument->wasRecovered())
        throw pdf::PdfError("it can only be read by recovering it");
      const auto inside = signedDocument->signatureValues();
      const bool itself = std::any_of(inside.begin(), inside.end(), [&](const auto& held) {
        return held.fieldName == value.fieldName && held.byteRange == value.byteRange;
      });
      if (!itself) throw pdf::PdfError("the revision does not hold this signature");
      report.certificationPermission = signedDocument->certificationPermission();
      // The claimed time and name as the signed revision holds them (a later
      // field of the same name says nothing about this signature).
      report.claimedTime.reset();
      report.signerName.reset();
      for (const auto& field : signedDocument->formFields()) {
        if (field.name != value.fieldName || !field.isSignature || !field.hasValue) continue;
        report.claimedTime = field.signingTime;
        report.signerName = field.signedName;
        break;
      }
    } catch (const std::exception& error) {
      addReason(report, ReasonCode::byteRangeInvalid, error.what());
      finish(SignatureStatus::broken);
      continue;
    }
    Bytes der;
    try {
      const auto element = asn1::readElement(value.contents);
      der.assign(element.encoded.begin(), element.encoded.end());
    } catch (const std::exception&) {
      addReason(report, ReasonCode::malformed, "the value is not DER");
      finish(SignatureStatus::broken);
      continue;
    }

    bool anchored = false;
    bool timeProblem = false;
    bool revokedBefore = false;
    bool revokedUnproven = false;
    bool timestamped = false;
    std::optional<ReasonCode> integrity;
    std::vector<Bytes> pool = stored.certificates;

    if (report.documentTimestamp) {
      const auto algorithm = sigcard::timeStampImprintAlgorithm(der);
      const auto digest = algorithm ? digestOf(*covered, digestByOid(*algorithm)) : std::nullopt;
      if (!digest) {
        addReason(report, ReasonCode::malformed, "not a time-stamp token in a known algorithm");
        finish(SignatureStatus::broken);
        continue;
      }
      const auto check = checkTimestamp(der, *digest, options.anchors, pool);
      if (!check.verifies) {
        addReason(report, ReasonCode::digestMismatch);
        finish(SignatureStatus::broken);
        continue;
      }
      report.signerName = check.authority;
      report.timestampAuthority = check.authority;
      report.signingTime = check.time;
      report.timestampTime = check.time;
      report.timeSource = TimeSource::documentTimestamp;
      anchored = check.anchored;
      if (!anchored) addReason(report, ReasonCode::notAnchored, check.problem);
      const auto chain = sigcard::timeStampSignerChain(der);
      for (const Bytes& certificate : chain) {
        if (auto parsed = sigcard::certmatch::parseCertificate(certificate))
          report.chain.push_back(summarize(parsed.get()));
      }
    } else {
      const CmsCheck cms = checkCms(der, *covered);
      if (cms.failure) {
        addReason(report, *cms.failure, cms.failureDetail);
        finish(SignatureStatus::broken);
        continue;
      }
      if (cms.signingCertificate == ReasonCode::signingCertificateMismatch)
        integrity = *cms.signingCertificate;
      if (cms.signingCertificate == ReasonCode::signingCertificateMissing &&
          value.subFilter == kCadesDetached) {
        addReason(report, ReasonCode::signingCertificateMissing);
      }
      if (!report.claimedTime) report.claimedTime = cms.signingTimeAttribute;
      report.signingTime = report.claimedTime;
      report.timeSource = report.claimedTime ? TimeSource::claimed : TimeSource::none;
      pool.insert(pool.end(), cms.certificates.begin(), cms.certificates.end());

      // A signature timestamp: over the signature value, by an anchored authority.
      if (const auto token = sigcard::signature_timestamp::extractTimestampTokenFromCms(der)) {
        const auto algorithm = sigcard::timeStampImprintAlgorithm(*token);
        const auto digest =
            algorithm ? digestOf(cms.signatureValue, digestByOid(*algorithm)) : std::nullopt;
        const auto check =
            digest ? checkTimestamp(*token, *digest, options.anchors, pool) : TimestampCheck{};
        if (!check.verifies) {
          addReason(report, ReasonCode::timestampInvalid, check.problem);
        } else if (!check.anchored) {
          addReason(report, ReasonCode::timestampNotAnchored, check.problem);
        } else {
          timestamped = true;
          report.signingTime = check.time;
          report.timestampTime = check.time;
          report.timestampAuthority = check.authority;
          report.timeSource = TimeSource::signatureTimestamp;
        }
      }

      const TimePoint at = report.signingTime.value_or(options.now);
      const ChainCheck chain = checkChain(cms.signerCertificate, pool, at, options.anchors);
      for (const Bytes& link : chain.chain) {
        if (auto parsed = sigcard::certmatch::parseCertificate(link))
          report.chain.push_back(summarize(parsed.get()));
      }
      if (!report.chain.empty() && !report.chain.front().commonName.empty()) {
        report.signerName = report.chain.front().commonName;
      }
      anchored = chain.anchored;
      if (!anchored) addReason(report, ReasonCode::notAnchored, chain.problem);
      if (!chain.validAtTime) {
        timeProblem = true;
        addReason(report, ReasonCode::notValidAtSigningTime);
      }

      // Revocation of the signer's certificate, from the security store.
      std::optional<Bytes> issuer;
      if (chain.chain.size() > 1) {
        issuer = chain.chain[1];
      } else {
        std::vector<Bytes> search{cms.signerCertificate};
        search.insert(search.end(), pool.begin(), pool.end());
        if (auto found = sigcard::certmatch::findIssuer(search, 0)) issuer = search[*found];
      }
      const bool selfSigned = chain.chain.size() == 1 && anchored;
      if (issuer && !selfSigned) {
        const auto finding = revocationOf(cms.signerCertificate, *issuer, stored);
        if (finding.found) {
          report.revocation = finding.description;
          signerEvidence[index] = finding.evidence;
          if (finding.revoked) {
            if (finding.revokedAt && report.signingTime &&
                *finding.revokedAt <= *report.signingTime) {
              revokedBefore = true;
              addReason(report, ReasonCode::revoked);
            } else if (!timestamped) {
              revokedUnproven = true;
              addReason(report, ReasonCode::revokedNoProofOfTime);
            }
          }
        } else {
          report.revocation = "none in the document";
          addReason(report, ReasonCode::noRevocationData);
        }
      }
    }

    report.anchored = anchored;

    // What later revisions changed.
    if (candidate.end < pdf.size()) {
      try {
        report.changesAfter = pdf::compareRevisions(revision, pdf, options.password);
      } catch (const std::exception& error) {
        report.changesAfter.push_back({Kind::catalogChanged, 0, error.what()});
      }
    }
    std::vector<pdf::RevisionChange> disallowed;
    std::vector<pdf::RevisionChange> permitted;
    if (recovered) {
      report.changesAfter.push_back(
          {Kind::catalogChanged, 0, "the file can only be read by rebuilding it"});
    }
    // What this signature locked: those fields may neither be filled nor
    // signed after it.
    std::optional<pdf::FieldLock> lock;
    if (!report.changesAfter.empty()) {
      try {
        lock = pdf::fieldLockOf(revision, value.fieldName, options.password);
      } catch (const std::exception&) {
        lock.reset();
      }
    }
    for (const auto& change : report.changesAfter) {
      const bool timestampField = timestampFields.count(change.detail) > 0;
      const bool locked = lock &&
                          (change.kind == Kind::formFilled ||
                           change.kind == Kind::signatureFieldSigned) &&
                          lock->locks(change.detail);
      (!locked && permittedAfterSignature(change, report.certificationPermission, timestampField)
           ? permitted
           : disallowed)
          .push_back(change);
    }
    if (!disallowed.empty()) addReason(report, ReasonCode::changedAfterSigning, joined(disallowed));
    if (!permitted.empty()) addReason(report, ReasonCode::permittedUpdates, joined(permitted));

    // The level a validator grants.
    if (!report.documentTimestamp) {
      report.level = PadesLevel::bB;
      if (timestamped) report.level = PadesLevel::bT;
      if (timestamped && !signerEvidence[index].empty()) report.level = PadesLevel::bLT;
    }

    SignatureStatus status;
    if (integrity || revokedBefore) {
      if (integrity) addReason(report, *integrity);
      status = SignatureStatus::broken;
      report.level = PadesLevel::none;
    } else if (!disallowed.empty()) {
      status = SignatureStatus::changedAfterSigning;
    } else if (!anchored) {
      status = SignatureStatus::signerNotTrusted;
    } else if (timeProblem || revokedUnproven) {
      status = SignatureStatus::indeterminate;
    } else if (!permitted.empty()) {
      status = SignatureStatus::validWithPermittedUpdates;
    } else {
      status = SignatureStatus::valid;
    }
    if (report.documentTimestamp) {
      archiveStamps.push_back(
          {candidate.end,
           status == SignatureStatus::valid || status == SignatureStatus::validWithPermittedUpdates,
           report.timestampTime});
    }
    finish(status);
  }

  // A signature without a signature timestamp has its proof of time from the
  // first good document timestamp made after it (the other form of B-T): it
  // existed by then. Its archive timestamp must then be a later one.
  // Not for a signature that is revoked or was not valid when it claims to
  // have been made, and only from a stamp made while the signer's
  // certificate was still valid: a later one proves nothing about it.
  std::vector<std::size_t> proofOfTimeEnd(reports.size(), 0);
  for (std::size_t i = 0; i < reports.size(); ++i) {
    SignatureReport& report = reports[i];
    if (report.documentTimestamp || report.level != PadesLevel::bB || report.chain.empty()) {
      continue;
    }
    const bool disqualified =
        std::any_of(report.reasons.begin(), report.reasons.end(), [](const Reason& reason) {
          return reason.code == ReasonCode::revoked ||
                 reason.code == ReasonCode::revokedNoProofOfTime ||
                 reason.code == ReasonCode::notValidAtSigningTime;
        });
    if (disqualified) continue;
    for (const auto& stamp : archiveStamps) {
      if (!stamp.good || stamp.end <= report.revisionEnd) continue;
      if (!stamp.time || *stamp.time > report.chain.front().notAfter) break;
      report.level = signerEvidence[i].empty() ? PadesLevel::bT : PadesLevel::bLT;
      proofOfTimeEnd[i] = stamp.end;
      break;
    }
  }

  // B-LTA: a good document timestamp made after the security store held the
  // signer's revocation data.
  for (std::size_t i = 0; i < reports.size(); ++i) {
    SignatureReport& report = reports[i];
    if (report.level != PadesLevel::bLT) continue;
    for (const auto& stamp : archiveStamps) {
      if (!stamp.good || stamp.end <= std::max(report.revisionEnd, proofOfTimeEnd[i])) continue;
      try {
        const auto stamped = pdf::readDssContents(pdf.first(stamp.end), options.password);
        const auto& evidence = signerEvidence[i];
        const bool held = std::any_of(stamped.ocspResponses.begin(), stamped.ocspResponses.end(),
                                      [&](const Bytes& reply) { return reply == evidence; }) ||
                          std::any_of(stamped.crls.begin(), stamped.crls.end(),
                                      [&](const Bytes& crl) { return crl == evidence; });
        if (held) {
          report.level = PadesLevel::bLTA;
          break;
        }
      } catch (const std::exception&) {
      }
    }
  }
  return reports;
}

}  // namespace velmora::validation
