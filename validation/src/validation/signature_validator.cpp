// SPDX-License-Identifier: GPL-3.0-or-later
#include "validation/signature_validator.hpp"

#include "asn1/der.hpp"
#include "handles/openssl_handles.hpp"
#include "pdf/pdf_document.hpp"
#include "pdf/pdf_errors.hpp"
#include "pdf/revision_analysis.hpp"
#include "trust/certificate_match.hpp"
#include "trust/signature_timestamp.hpp"
#include "trust/timestamp_token_check.hpp"
#include "validation/missing_issuers.hpp"
#include "validation/openssl_text.hpp"

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/ess.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/ocsp.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string_view>

namespace velmora::validation {
namespace {

using Kind = pdf::RevisionChange::Kind;
using Covered = std::pair<BytesView, BytesView>;

constexpr char kRfc3161[] = "/ETSI.RFC3161";
constexpr char kCadesDetached[] = "/ETSI.CAdES.detached";
// The signed content is the SHA-1 of the range, carried inside the CMS.
constexpr char kPkcs7Sha1[] = "/adbe.pkcs7.sha1";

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

// The SHA-256 of the byte ranges of one file's signatures, taken in one pass
// over it: every range starts at the file's first byte, so the state after
// the shortest first part is carried on to the next, and each range's second
// part is hashed on a copy. A signature and the document timestamps after it
// are checked twice each; the file is hashed once.
// With digests an earlier validation of the same bytes took, those are used;
// with the state over the file's first bytes, a range past them is hashed on
// from it.
class RangeDigests {
 public:
  using Known = std::map<std::vector<long long>, Bytes>;
  RangeDigests(std::vector<std::pair<std::vector<long long>, Covered>> ranges, const Known* known,
               const pdf::PrefixDigest* prefix) {
    std::sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) {
      return a.second.first.size() < b.second.first.size();
    });
    UniqueHandle<EVP_MD_CTX> state(EVP_MD_CTX_new());
    if (!state || EVP_DigestInit_ex(state.get(), EVP_sha256(), nullptr) != 1) return;
    std::size_t hashed = 0;
    for (const auto& [byteRange, range] : ranges) {
      if (find(range) != nullptr) continue;
      if (known != nullptr) {
        if (const auto taken = known->find(byteRange); taken != known->end()) {
          keep(byteRange, range, taken->second);
          continue;
        }
      }
      if (prefix != nullptr && !prefix->empty() && range.first.size() >= prefix->length()) {
        try {
          keep(byteRange, range,
               prefix->extended(range.first.subspan(prefix->length()))
                   .extended(range.second)
                   .value());
          continue;
        } catch (const std::exception&) {
          // Hashed from the first byte below.
        }
      }
      UniqueHandle<EVP_MD_CTX> copy(EVP_MD_CTX_new());
      Bytes digest(32);
      unsigned int length = 0;
      if (EVP_DigestUpdate(state.get(), range.first.data() + hashed, range.first.size() - hashed) !=
          1) {
        return;  // what is not held is hashed by the caller
      }
      hashed = range.first.size();
      if (!copy || EVP_MD_CTX_copy_ex(copy.get(), state.get()) != 1 ||
          EVP_DigestUpdate(copy.get(), range.second.data(), range.second.size()) != 1 ||
          EVP_DigestFinal_ex(copy.get(), digest.data(), &length) != 1 || length != digest.size()) {
        continue;
      }
      keep(byteRange, range, std::move(digest));
    }
  }

  // The digest of `covered` in `md`: from the pass for SHA-256 of a range it
  // took, otherwise hashed now.
  std::optional<Bytes> digestOf(const Covered& covered, const EVP_MD* md) const {
    if (md != nullptr && EVP_MD_get_type(md) == NID_sha256) {
      if (const Bytes* digest = find(covered)) return *digest;
    }
    return ::velmora::validation::digestOf(covered, md);
  }

  // Each range's digest by the range as written.
  const Known& byRange() const { return byRange_; }

 private:
  void keep(const std::vector<long long>& byteRange, const Covered& range, Bytes digest) {
    byRange_.emplace(byteRange, digest);
    held_.emplace_back(range, std::move(digest));
  }

  const Bytes* find(const Covered& covered) const {
    for (const auto& [range, digest] : held_) {
      if (range.first.data() == covered.first.data() &&
          range.first.size() == covered.first.size() &&
          range.second.data() == covered.second.data() &&
          range.second.size() == covered.second.size()) {
        return &digest;
      }
    }
    return nullptr;
  }

  std::vector<std::pair<Covered, Bytes>> held_;
  Known byRange_;
};

// Whether the OID names a signature algorithm (sha256WithRSAEncryption,
// ecdsa-with-SHA256): OpenSSL answers a digest for those too, the one they
// hash with, which would let a wrong structure pass for a right one.
bool isSignatureAlgorithm(const ASN1_OBJECT* oid) {
  int digest = NID_undef;
  int key = NID_undef;
  return OBJ_find_sigid_algs(OBJ_obj2nid(oid), &digest, &key) == 1;
}

const EVP_MD* digestOfOid(const ASN1_OBJECT* oid) {
  return oid == nullptr || isSignatureAlgorithm(oid) ? nullptr : EVP_get_digestbyobj(oid);
}

const EVP_MD* digestByOid(const std::string& dotted) {
  UniqueHandle<ASN1_OBJECT> oid(OBJ_txt2obj(dotted.c_str(), 1));
  return digestOfOid(oid.get());
}

std::string oidText(const ASN1_OBJECT* oid) {
  char text[128];
  const int length = oid == nullptr ? 0 : OBJ_obj2txt(text, sizeof text, oid, 0);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text) return "an unknown OID";
  return std::string(text, static_cast<std::size_t>(length));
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

// Read through the CMS API, as the token's check reads it: some authorities'
// certificate sets are more than PKCS #7's reader takes.
std::optional<TimePoint> tokenTime(BytesView token) { return sigcard::timeStampTime(token); }

// --- CMS ---------------------------------------------------------------------

// The CMS at the start of a /Contents value, read as OpenSSL reads it (BER
// as well as DER), and the length of its encoding: what follows it is the
// padding of the hex string.
struct ParsedCms {
  UniqueHandle<CMS_ContentInfo> cms;
  std::size_t length = 0;
};

ParsedCms parseCms(BytesView contents) {
  ParsedCms out;
  if (contents.empty() ||
      contents.size() > static_cast<std::size_t>(std::numeric_limits<long>::max())) {
    return out;
  }
  const unsigned char* cursor = contents.data();
  out.cms.reset(d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(contents.size())));
  ERR_clear_error();
  if (out.cms) out.length = static_cast<std::size_t>(cursor - contents.data());
  return out;
}

struct CmsCheck {
  // Something is proven wrong: the signature is broken.
  std::optional<ReasonCode> failure;
  std::string failureDetail;
  // Nothing is proven either way (an algorithm that can no longer be relied
  // on, or one not known here): no verdict on the signature can be given.
  std::optional<ReasonCode> undecided;
  std::string undecidedDetail;
  // Worth telling, but no fault of the signature's.
  std::vector<Reason> notes;
  Bytes signerCertificate;
  std::vector<Bytes> certificates;
  Bytes signatureValue;
  std::optional<TimePoint> signingTimeAttribute;
  std::optional<ReasonCode> signingCertificate;  // mismatch or missing
};

}  // namespace
}  // namespace velmora::validation

VELMORA_DEFINE_HANDLE_DELETER(ESS_SIGNING_CERT, ESS_SIGNING_CERT_free);
VELMORA_DEFINE_HANDLE_DELETER(ESS_SIGNING_CERT_V2, ESS_SIGNING_CERT_V2_free);

namespace velmora::validation {
namespace {

// The DER of a signing-certificate attribute's value. A BER value (some
// producers write indefinite lengths all through) is decoded and written
// again by OpenSSL, so that the one DER reader below serves both.
template <typename Ess>
Bytes essDer(BytesView encoded, Ess* (*decode)(Ess**, const unsigned char**, long),
             int (*encode)(const Ess*, unsigned char**)) {
  const unsigned char* cursor = encoded.data();
  UniqueHandle<Ess> parsed(decode(nullptr, &cursor, static_cast<long>(encoded.size())));
  unsigned char* der = nullptr;
  const int length = parsed ? encode(parsed.get(), &der) : 0;
  Bytes out;
  if (length > 0) out.assign(der, der + length);
  OPENSSL_free(der);
  ERR_clear_error();
  return out;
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
    const BytesView stored(ASN1_STRING_get0_data(value->value.sequence),
                           static_cast<std::size_t>(ASN1_STRING_length(value->value.sequence)));
    Bytes der = nid == NID_id_smime_aa_signingCertificateV2
                    ? essDer(stored, d2i_ESS_SIGNING_CERT_V2, i2d_ESS_SIGNING_CERT_V2)
                    : essDer(stored, d2i_ESS_SIGNING_CERT, i2d_ESS_SIGNING_CERT);
    if (der.empty()) der.assign(stored.begin(), stored.end());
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

// X.690's order of a SET OF's elements: their encodings compared as octet
// strings, the shorter padded with zeros at its end.
bool derSetOrder(const Bytes& a, const Bytes& b) {
  const std::size_t common = std::min(a.size(), b.size());
  const auto differ =
      std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(common), b.begin());
  if (differ.first != a.begin() + static_cast<std::ptrdiff_t>(common))
    return *differ.first < *differ.second;
  const Bytes& longer = a.size() < b.size() ? b : a;
  const bool rest = std::any_of(longer.begin() + static_cast<std::ptrdiff_t>(common), longer.end(),
                                [](std::uint8_t octet) { return octet != 0; });
  return rest && a.size() < b.size();
}

// The signed attributes as a signer must sign them: the DER SET OF, whatever
// encoding the file stores them in (RFC 5652, 5.4), and whether the file
// keeps them in that order. OpenSSL checks a signature over the order the
// file holds, validators that encode the set in DER over the sorted one: out
// of order, what was signed is ambiguous, and one side calls it broken.
struct SignedAttributes {
  Bytes der;
  bool inDerOrder = true;
};

std::optional<SignedAttributes> signedAttributesOf(CMS_SignerInfo* signer) {
  const int count = CMS_signed_get_attr_count(signer);
  if (count <= 0) return std::nullopt;
  std::vector<Bytes> each;
  for (int i = 0; i < count; ++i) {
    unsigned char* der = nullptr;
    const int length = i2d_X509_ATTRIBUTE(CMS_signed_get_attr(signer, i), &der);
    if (length > 0) each.emplace_back(der, der + length);
    OPENSSL_free(der);
    if (length <= 0) return std::nullopt;
  }
  SignedAttributes out;
  out.inDerOrder = std::is_sorted(each.begin(), each.end(), derSetOrder);
  std::sort(each.begin(), each.end(), derSetOrder);
  out.der = asn1::encodeConstructed(asn1::tag::kSet, each);
  return out;
}

// The BSI's plain ECDSA (TR-03111, ecdsa-plain-signatures): the value is r
// and s side by side, each as long as the curve's order, where CMS otherwise
// carries a DER ECDSA-Sig-Value.
bool isPlainEcdsa(const ASN1_OBJECT* algorithm) {
  static constexpr std::string_view kPlainEcdsa = "0.4.0.127.0.7.1.1.4.1.";
  char text[128];
  const int length = algorithm == nullptr ? 0 : OBJ_obj2txt(text, sizeof text, algorithm, 1);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text) return false;
  return std::string_view(text, static_cast<std::size_t>(length)).starts_with(kPlainEcdsa);
}

std::optional<Bytes> ecdsaSigValueOf(BytesView plain) {
  if (plain.empty() || plain.size() % 2 != 0) return std::nullopt;
  const std::size_t half = plain.size() / 2;
  return asn1::encodeSequence({asn1::encodeUnsignedInteger(plain.first(half)),
                               asn1::encodeUnsignedInteger(plain.subspan(half))});
}

// Whether `signature` verifies with `key` over the parts, hashed with `md`.
bool verifiesOver(EVP_PKEY* key, const EVP_MD* md, const Covered& parts, BytesView signature) {
  UniqueHandle<EVP_MD_CTX> context(EVP_MD_CTX_new());
  const bool verified =
      context && EVP_DigestVerifyInit(context.get(), nullptr, md, nullptr, key) == 1 &&
      EVP_DigestVerifyUpdate(context.get(), parts.first.data(), parts.first.size()) == 1 &&
      EVP_DigestVerifyUpdate(context.get(), parts.second.data(), parts.second.size()) == 1 &&
      EVP_DigestVerifyFinal(context.get(), signature.data(), signature.size()) == 1;
  ERR_clear_error();
  return verified;
}

// A signature without signed attributes signs the content itself; OpenSSL
// checks it through the content, which it is given as one buffer.
bool verifiesOverContent(CMS_ContentInfo* cms, const Covered& covered) {
  Bytes content(covered.first.begin(), covered.first.end());
  content.insert(content.end(), covered.second.begin(), covered.second.end());
  if (content.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
  UniqueHandle<BIO> data(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
  const bool verified = data && CMS_verify(cms, nullptr, nullptr, data.get(), nullptr,
                                           CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) == 1;
  ERR_clear_error();
  return verified;
}

// The integrity of a CMS signature over the covered bytes, as OpenSSL reads
// and verifies CMS, with what the reference validators add: the digest
// algorithm must be one (OpenSSL silently takes sha256WithRSAEncryption for
// SHA-256) and the signed attributes must be stored in DER order. SHA-1 and
// MD5 decide nothing any more: a signature in them is neither good nor bad.
// With `digestInside` (adbe.pkcs7.sha1) the CMS signs its own content, which
// must be the SHA-1 of the covered bytes.
CmsCheck checkCms(CMS_ContentInfo* cms, const Covered& range, bool digestInside,
                  const RangeDigests* digests = nullptr) {
  CmsCheck out;
  ERR_clear_error();
  auto broken = [&out](ReasonCode code, std::string detail = {}) {
    out.failure = code;
    out.failureDetail = std::move(detail);
  };
  STACK_OF(CMS_SignerInfo)* signers =
      OBJ_obj2nid(CMS_get0_type(cms)) == NID_pkcs7_signed ? CMS_get0_SignerInfos(cms) : nullptr;
  if (signers == nullptr || sk_CMS_SignerInfo_num(signers) != 1) {
    broken(ReasonCode::malformed, "not a CMS signature with one signer");
    return out;
  }
  CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, 0);
  UniqueX509Stack certificates(CMS_get1_certs(cms));
  X509* signerCertificate = nullptr;
  for (int i = 0; certificates && i < sk_X509_num(certificates.get()); ++i) {
    X509* candidate = sk_X509_value(certificates.get(), i);
    out.certificates.push_back(derOf(candidate));
    if (signerCertificate == nullptr && CMS_SignerInfo_cert_cmp(signer, candidate) == 0) {
      signerCertificate = candidate;
    }
  }
  if (signerCertificate == nullptr) {
    broken(ReasonCode::malformed, "the signer's certificate is not in the signature");
    return out;
  }
  out.signerCertificate = derOf(signerCertificate);
  if (const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(signer)) {
    out.signatureValue.assign(ASN1_STRING_get0_data(value),
                              ASN1_STRING_get0_data(value) + ASN1_STRING_length(value));
  }
  ASN1_OCTET_STRING** content = CMS_get0_content(cms);
  const BytesView embedded = content != nullptr && *content != nullptr
                                 ? BytesView(ASN1_STRING_get0_data(*content),
                                             static_cast<std::size_t>(ASN1_STRING_length(*content)))
                                 : BytesView();
  Covered covered = range;
  if (digestInside) {
    const auto rangeDigest = digestOf(range, EVP_sha1());
    if (!rangeDigest ||
        !std::equal(embedded.begin(), embedded.end(), rangeDigest->begin(), rangeDigest->end())) {
      broken(ReasonCode::digestMismatch);
      return out;
    }
    covered = Covered{embedded, BytesView()};
  } else if (!embedded.empty()) {
    // An enveloping signature carries content of its own; what counts is
    // still the signed range.
    out.notes.push_back({ReasonCode::envelopingSignature, {}});
  }

  X509_ALGOR* digestAlgorithm = nullptr;
  X509_ALGOR* signatureAlgorithm = nullptr;
  CMS_SignerInfo_get0_algs(signer, nullptr, nullptr, &digestAlgorithm, &signatureAlgorithm);
  const ASN1_OBJECT* digestOid = nullptr;
  const ASN1_OBJECT* signatureOid = nullptr;
  if (digestAlgorithm != nullptr) X509_ALGOR_get0(&digestOid, nullptr, nullptr, digestAlgorithm);
  if (signatureAlgorithm != nullptr)
    X509_ALGOR_get0(&signatureOid, nullptr, nullptr, signatureAlgorithm);
  if (digestOid != nullptr && isSignatureAlgorithm(digestOid)) {
    broken(ReasonCode::digestAlgorithmInvalid, oidText(digestOid));
    return out;
  }
  const EVP_MD* md = digestOfOid(digestOid);
  if (md == nullptr) {
    out.undecided = ReasonCode::unsupportedAlgorithm;
    out.undecidedDetail = oidText(digestOid);
    return out;
  }
  const bool plainEcdsa = isPlainEcdsa(signatureOid);
  if (!plainEcdsa && (signatureOid == nullptr || OBJ_obj2nid(signatureOid) == NID_undef)) {
    out.undecided = ReasonCode::unsupportedAlgorithm;
    out.undecidedDetail = oidText(signatureOid);
    return out;
  }
  EVP_PKEY* key = X509_get0_pubkey(signerCertificate);
  std::optional<Bytes> plainValue;
  if (plainEcdsa) {
    if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) {
      broken(ReasonCode::signatureInvalid);
      return out;
    }
    plainValue = ecdsaSigValueOf(out.signatureValue);
  }

  const auto attributes = signedAttributesOf(signer);
  if (attributes) {
    // The signature over the signed attributes, the content through its digest.
    if (!attributes->inDerOrder) {
      broken(ReasonCode::signedAttributesNotDer);
      return out;
    }
    const auto* messageDigest = static_cast<const ASN1_OCTET_STRING*>(CMS_signed_get0_data_by_OBJ(
        signer, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING));
    const auto digest = digests != nullptr ? digests->digestOf(covered, md) : digestOf(covered, md);
    if (messageDigest == nullptr || !digest) {
      broken(ReasonCode::malformed, "no message digest among its signed attributes");
      return out;
    }
    const BytesView signedDigest(ASN1_STRING_get0_data(messageDigest),
                                 static_cast<std::size_t>(ASN1_STRING_length(messageDigest)));
    if (!std::equal(signedDigest.begin(), signedDigest.end(), digest->begin(), digest->end())) {
      broken(ReasonCode::digestMismatch);
      return out;
    }
    bool verified = false;
    if (plainEcdsa) {
      verified =
          plainValue && verifiesOver(key, md, Covered{attributes->der, BytesView()}, *plainValue);
    } else {
      CMS_SignerInfo_set1_signer_cert(signer, signerCertificate);
      verified = CMS_SignerInfo_verify(signer) == 1;
      ERR_clear_error();
    }
    if (!verified) {
      broken(ReasonCode::signatureInvalid);
      return out;
    }
  } else {
    // No signed attributes: the signature is over the content itself.
    const bool verified = plainEcdsa ? plainValue && verifiesOver(key, md, covered, *plainValue)
                                     : verifiesOverContent(cms, covered);
    if (!verified) {
      broken(ReasonCode::signatureInvalid);
      return out;
    }
  }

  out.signingCertificate = checkSigningCertificate(signer, out.signerCertificate);
  const int timeIndex = CMS_signed_get_attr_by_NID(signer, NID_pkcs9_signingTime, -1);
  if (timeIndex >= 0) {
    ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(signer, timeIndex), 0);
    if (value != nullptr &&
        (value->type == V_ASN1_UTCTIME || value->type == V_ASN1_GENERALIZEDTIME)) {
      out.signingTimeAttribute = timeOf(value->value.asn1_string);
    }
  }
  const int digestNid = digestInside ? NID_sha1 : OBJ_obj2nid(digestOid);
  if (digestNid == NID_md5 || digestNid == NID_sha1) {
    out.undecided = ReasonCode::unsupportedAlgorithm;
    // Collisions can be made for both: a second document with the same
    // digest, and so the same signature, is within reach.
    out.undecidedDetail = digestNid == NID_md5 ? "MD5" : "SHA-1";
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

bool offlineByEnvironment() {
  const char* set = std::getenv("VELMORA_VALIDATE_OFFLINE");
  return set != nullptr && std::string_view(set) == "1";
}

BytesView signedRevision(BytesView pdf, const SignatureReport& report) {
  return pdf.first(std::min(report.revisionEnd, pdf.size()));
}

std::vector<SignatureReport> validatePdf(BytesView pdf, const ValidationOptions& options) {
  // Every revision read below is a prefix of `pdf`: the file is searched for
  // its cross-reference sections once.
  pdf::CrossReferenceScan own;
  pdf::CrossReferenceScan& scan = options.scan != nullptr ? *options.scan : own;
  const auto document = pdf::PdfDocument::open(pdf, options.password, &scan);
  const pdf::DssContents dss = pdf::readDssContents(pdf, options.password, &scan);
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
  std::vector<std::pair<std::vector<long long>, Covered>> ranges;
  for (const Candidate& candidate : candidates) {
    if (auto covered = coveredParts(pdf, candidate.value.byteRange)) {
      ranges.emplace_back(candidate.value.byteRange, *covered);
    }
  }
  const RangeDigests rangeDigests(std::move(ranges), options.knownDigests, options.prefix);
  if (options.rangeDigests != nullptr) *options.rangeDigests = rangeDigests.byRange();
  // A later update may replace the security store: what any revision stored
  // counts (a dropped "revoked" reply is still found).
  pdf::DssContents stored = dss;
  // The document timestamps that stamp their revision: only those pass as
  // one where a certification allows nothing else (a field that merely
  // calls itself a timestamp is a signature field in disguise).
  const auto stampHolds = [&](const Candidate& candidate) {
    const auto covered = coveredParts(pdf, candidate.value.byteRange);
    if (!covered || !gapIsTheValue(pdf, candidate.value.byteRange, candidate.value.contents))
      return false;
    const ParsedCms read = parseCms(candidate.value.contents);
    if (!read.cms) return false;
    const BytesView token = BytesView(candidate.value.contents).first(read.length);
    const auto imprint = sigcard::timeStampImprint(token);
    if (!imprint) return false;
    const auto digest = rangeDigests.digestOf(*covered, digestByOid(imprint->algorithm));
    return digest && *digest == imprint->digest && !sigcard::timeStampTokenFault(token, *digest);
  };
  std::set<std::string> timestampFields;
  for (const Candidate& candidate : candidates) {
    if (candidate.value.subFilter == kRfc3161 && stampHolds(candidate))
      timestampFields.insert(candidate.value.fieldName);
    if (candidate.end == 0 || candidate.end >= pdf.size()) continue;
    try {
      const auto earlier = pdf::readDssContents(pdf.first(candidate.end), options.password, &scan);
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

  std::vector<SignatureReport> reports(candidates.size());
  // The security store of each document timestamp's revision, for B-LTA.
  struct ArchiveStamp {
    std::size_t end;
    bool good;
    std::optional<TimePoint> time;
    bool provesExistence;  // verified and anchored: what it covers existed at its time
  };
  std::vector<ArchiveStamp> archiveStamps;
  std::vector<Bytes> signerEvidence(candidates.size());
  // Every certificate the signatures and timestamps carry or lead to: what
  // the store's replies must be about.
  std::vector<Bytes> documentCertificates;
  // Document timestamps first: a signature without a timestamp of its own
  // may have its proof of existence in a later one.
  std::vector<std::size_t> order(candidates.size());
  for (std::size_t index = 0; index < order.size(); ++index) order[index] = index;
  std::stable_partition(order.begin(), order.end(), [&](std::size_t index) {
    return candidates[index].value.subFilter == kRfc3161;
  });

  for (const std::size_t index : order) {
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
      reports[index] = std::move(report);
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
      signedDocument = pdf::PdfDocument::open(revision, options.password, &scan);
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
    // The value's CMS, BER or DER as OpenSSL reads either. What follows it
    // pads the hex string: zeros as a rule, though some signers leave other
    // bytes there, which no signature covers and no reader shows.
    const ParsedCms read = parseCms(value.contents);
    if (!read.cms) {
      addReason(report, ReasonCode::malformed, "the value is not a CMS structure");
      finish(SignatureStatus::broken);
      continue;
    }
    const BytesView signatureCms = BytesView(value.contents).first(read.length);

    bool anchored = false;
    bool undecided = false;  // nothing proven either way
    bool timeProblem = false;
    bool revokedBefore = false;
    bool revokedUnproven = false;
    bool noRevocation = false;  // nothing says the signer was not revoked
    bool timestamped = false;
    std::optional<ReasonCode> integrity;
    std::vector<Bytes> pool = stored.certificates;

    if (report.documentTimestamp) {
      // Each failure for what it is: a token that stamps other bytes, one
      // whose signature does not verify, one that cannot be read.
      const auto imprint = sigcard::timeStampImprint(signatureCms);
      if (!imprint) {
        addReason(report, ReasonCode::malformed, "not a time-stamp token");
        finish(SignatureStatus::broken);
        continue;
      }
      const auto digest = rangeDigests.digestOf(*covered, digestByOid(imprint->algorithm));
      if (!digest) {
        addReason(report, ReasonCode::unsupportedAlgorithm, imprint->algorithm);
        finish(SignatureStatus::indeterminate);
        continue;
      }
      if (*digest != imprint->digest) {
        addReason(report, ReasonCode::digestMismatch);
        finish(SignatureStatus::broken);
        continue;
      }
      if (const auto fault = sigcard::timeStampTokenFault(signatureCms, *digest)) {
        using Fault = sigcard::TimeStampTokenFault::Kind;
        addReason(report,
                  fault->kind == Fault::signatureInvalid  ? ReasonCode::signatureInvalid
                  : fault->kind == Fault::imprintMismatch ? ReasonCode::digestMismatch
                                                          : ReasonCode::malformed,
                  fault->text);
        finish(SignatureStatus::broken);
        continue;
      }
      const auto check = checkTimestamp(signatureCms, *digest, options.anchors, pool);
      if (!check.verifies) {
        addReason(report, ReasonCode::malformed, check.problem);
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
      const auto chain = sigcard::timeStampSignerChain(signatureCms);
      for (const Bytes& certificate : chain) {
        if (auto parsed = sigcard::certmatch::parseCertificate(certificate))
          report.chain.push_back(summarize(parsed.get()));
      }
    } else {
      const CmsCheck cms =
          checkCms(read.cms.get(), *covered, value.subFilter == kPkcs7Sha1, &rangeDigests);
      for (const Reason& note : cms.notes) addReason(report, note.code, note.detail);
      if (cms.failure) {
        addReason(report, *cms.failure, cms.failureDetail);
        finish(SignatureStatus::broken);
        continue;
      }
      if (cms.undecided) {
        undecided = true;
        addReason(report, *cms.undecided, cms.undecidedDetail);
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
      if (const auto token =
              sigcard::signature_timestamp::extractTimestampTokenFromCms(signatureCms)) {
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

      // When the signature is proven to have existed: its own timestamp, else
      // the first document timestamp after it. The signer's claim (/M, the
      // signing-time attribute) proves nothing: whoever holds the key, or held
      // it before it expired or was revoked, can claim any time.
      std::optional<TimePoint> proven;
      if (timestamped) {
        proven = report.timestampTime;
      } else {
        for (const auto& stamp : archiveStamps) {
          if (stamp.provesExistence && stamp.end > candidate.end && stamp.time &&
              (!proven || *stamp.time < *proven)) {
            proven = stamp.time;
          }
        }
      }
      const bool online = !options.offline;
      const TimePoint at = proven.value_or(options.now);
      ChainCheck chain = checkChain(cms.signerCertificate, pool, at, options.anchors);
      // Intermediates neither the signature nor the store carries come from
      // the CA Issuers location of the highest certificate found.
      if (!chain.anchored && online && options.anchors != nullptr && !chain.chain.empty()) {
        const auto above = downloadIssuersAbove(chain.chain.back(), options.httpClients);
        if (!above.empty()) {
          pool.insert(pool.end(), above.begin(), above.end());
          chain = checkChain(cms.signerCertificate, pool, at, options.anchors);
        }
      }
      documentCertificates.insert(documentCertificates.end(), pool.begin(), pool.end());
      documentCertificates.insert(documentCertificates.end(), chain.chain.begin(),
                                  chain.chain.end());
      if (const auto token =
              sigcard::signature_timestamp::extractTimestampTokenFromCms(signatureCms)) {
        for (Bytes& certificate : sigcard::timeStampTokenCertificates(*token))
          documentCertificates.push_back(std::move(certificate));
      }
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
        addReason(report,
                  proven ? ReasonCode::notValidAtSigningTime : ReasonCode::notValidNoProofOfTime);
      }

      // Revocation of the signer's certificate: from the security store,
      // else (unless offline) from its issuer's services. Only a chain that
      // reaches an anchor is worth asking about: nothing else makes it valid.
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
        RevocationFinding finding = revocationOf(cms.signerCertificate, *issuer, stored);
        if (!finding.found && online && anchored) {
          RevocationFinding fetched =
              fetchRevocation(cms.signerCertificate, *issuer, options.httpClients, options.now);
          fetched.rejected.insert(fetched.rejected.begin(), finding.rejected.begin(),
                                  finding.rejected.end());
          finding = std::move(fetched);
        }
        for (const std::string& why : finding.rejected)
          addReason(report, ReasonCode::revocationDataRejected, why);
        if (finding.found) {
          report.revocation = finding.description;
          // Only what the document holds raises its level.
          if (!finding.fetched) signerEvidence[index] = finding.evidence;
          if (finding.revoked) {
            // Made with a revoked key: the signer's own time, or its
            // timestamp's, is not before the revocation. Proven to exist
            // before it, the signature stands; otherwise nothing tells.
            const auto notBefore = [&](const std::optional<TimePoint>& time) {
              return time && finding.revokedAt && *finding.revokedAt <= *time;
            };
            const bool provenBefore = proven && finding.revokedAt && *proven < *finding.revokedAt;
            if (!finding.revokedAt ||
                (!provenBefore && (notBefore(report.claimedTime) ||
                                   (timestamped && notBefore(report.timestampTime))))) {
              revokedBefore = true;
              addReason(report, ReasonCode::revoked);
            } else if (!provenBefore) {
              revokedUnproven = true;
              addReason(report, ReasonCode::revokedNoProofOfTime);
            }
          }
        } else {
          noRevocation = true;
          report.revocation = options.offline ? "none in the document, and validation is offline"
                              : anchored
                                  ? "none in the document, and none from its issuer's services"
                                  : "none in the document";
          addReason(report, ReasonCode::noRevocationData, report.revocation);
        }
      }
    }

    report.anchored = anchored;

    // What later revisions changed.
    if (candidate.end < pdf.size()) {
      try {
        report.changesAfter = pdf::compareRevisions(revision, pdf, options.password, &scan);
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
        lock = pdf::fieldLockOf(revision, value.fieldName, options.password, &scan);
      } catch (const std::exception&) {
        lock.reset();
      }
    }
    // A lock's own permission holds for what follows this signature, as a
    // certification's does; the stricter of the two counts.
    std::optional<int> permission = report.certificationPermission;
    if (lock && lock->permission)
      permission = permission ? std::min(*permission, *lock->permission) : *lock->permission;
    for (const auto& change : report.changesAfter) {
      const bool timestampField = timestampFields.count(change.detail) > 0;
      const bool locked =
          lock && (change.kind == Kind::formFilled || change.kind == Kind::signatureFieldSigned) &&
          lock->locks(change.detail);
      (!locked && permittedAfterSignature(change, permission, timestampField) ? permitted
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
    } else if (undecided) {
      // Neither intact nor broken can be said: no trust makes it valid.
      status = SignatureStatus::indeterminate;
    } else if (!anchored) {
      status = SignatureStatus::signerNotTrusted;
    } else if (timeProblem || revokedUnproven || noRevocation) {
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
           report.timestampTime, anchored && status != SignatureStatus::broken});
      for (Bytes& certificate : sigcard::timeStampTokenCertificates(signatureCms))
        documentCertificates.push_back(std::move(certificate));
    }
    finish(status);
  }

  // Replies in the store about none of the document's certificates: a
  // response for another serial, a CRL of another issuer. Dropping them
  // silently would hide what may be the one that mattered.
  for (const std::string& stray : unmatchedRevocationData(stored, documentCertificates)) {
    for (SignatureReport& report : reports) {
      addReason(report, ReasonCode::revocationDataUnmatched, stray);
    }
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
        const auto stamped = pdf::readDssContents(pdf.first(stamp.end), options.password, &scan);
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
