#include "signing/output_self_check.hpp"

#include "der.hpp"
#include "openssl_handles.hpp"
#include "signing/external_signer.hpp"
#include "signing/timestamp_token_check.hpp"

#include <openssl/cms.h>
#include <openssl/err.h>

#include <algorithm>
#include <limits>

VELMORA_DEFINE_HANDLE_DELETER(CMS_ContentInfo, CMS_ContentInfo_free);

namespace velmora::sigcard {
namespace {

// The two covered parts of a well-formed byte range ([0 a b c], inside the
// file), or nullopt. Views, not copies: a signed file may be large.
std::optional<std::pair<BytesView, BytesView>> coveredParts(BytesView file,
                                                             const std::vector<long long>& range) {
  if (range.size() != 4 || range[0] != 0) return std::nullopt;
  for (long long value : range) {
    if (value < 0) return std::nullopt;
  }
  const auto a = static_cast<std::size_t>(range[1]);
  const auto b = static_cast<std::size_t>(range[2]);
  const auto c = static_cast<std::size_t>(range[3]);
  if (a > b || b > file.size() || c > file.size() - b) return std::nullopt;
  return std::pair{file.first(a), file.subspan(b, c)};
}

// The DER element at the start of the /Contents bytes, without the padding.
std::optional<Bytes> derOf(const Bytes& contents) {
  try {
    const auto element = asn1::readElement(contents);
    return Bytes(element.encoded.begin(), element.encoded.end());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A detached CMS signature over content whose SHA-256 is `digest`: the
// signature over the signed attributes verifies with the signer's certificate,
// and their message digest is the content's.
bool cmsVerifiesDetached(const Bytes& cmsDer, const Bytes& digest) {
  ERR_clear_error();
  if (cmsDer.size() > static_cast<std::size_t>(std::numeric_limits<long>::max())) return false;
  const unsigned char* cursor = cmsDer.data();
  UniqueHandle<CMS_ContentInfo> cms(
      d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(cmsDer.size())));
  if (!cms) return false;
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
  if (signers == nullptr || sk_CMS_SignerInfo_num(signers) != 1) return false;
  CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, 0);
  // The content itself is checked below through its digest, without a copy.
  UniqueHandle<BIO> none(BIO_new(BIO_s_mem()));
  if (none) BIO_set_mem_eof_return(none.get(), 0);  // empty means the end, not "try again"
  const bool signatureVerifies =
      none && CMS_verify(cms.get(), nullptr, nullptr, none.get(), nullptr,
                         CMS_NO_SIGNER_CERT_VERIFY | CMS_NO_CONTENT_VERIFY | CMS_BINARY) == 1;
  ERR_clear_error();
  if (!signatureVerifies) return false;
  const auto* messageDigest = static_cast<const ASN1_OCTET_STRING*>(CMS_signed_get0_data_by_OBJ(
      signer, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING));
  if (messageDigest == nullptr) return false;
  const BytesView signedDigest(ASN1_STRING_get0_data(messageDigest),
                               static_cast<std::size_t>(ASN1_STRING_length(messageDigest)));
  return std::equal(signedDigest.begin(), signedDigest.end(), digest.begin(), digest.end());
}

}  // namespace

std::set<VerifiedSignature> verifiedSignatures(BytesView bytes, const pdf::PdfDocument& document) {
  std::set<VerifiedSignature> out;
  for (const auto& signature : document.signatureValues()) {
    const auto covered = coveredParts(bytes, signature.byteRange);
    const auto der = derOf(signature.contents);
    if (!covered || !der) continue;
    const Bytes digest = calculateSha256({covered->first, covered->second});
    const bool verified = signature.subFilter == "/ETSI.RFC3161"
                              ? !checkTimeStampTokenStamps(*der, digest)
                              : cmsVerifiesDetached(*der, digest);
    if (verified) out.emplace(signature.fieldName, signature.byteRange);
  }
  return out;
}

std::optional<std::string> selfCheckOutput(BytesView input, BytesView output,
                                           const std::set<VerifiedSignature>& verifiedBefore,
                                           std::size_t added) {
  if (output.size() < input.size() || !std::equal(input.begin(), input.end(), output.begin())) {
    return "the input is not the first part of the output";
  }
  std::set<VerifiedSignature> after;
  try {
    const auto document = pdf::PdfDocument::open(output);
    if (document->wasRecovered()) return "the output can only be read by recovering it";
    after = verifiedSignatures(output, *document);
  } catch (const std::exception& error) {
    return std::string("the output cannot be read: ") + error.what();
  }
  for (const auto& earlier : verifiedBefore) {
    if (!after.contains(earlier)) return "the earlier signature " + earlier.first + " no longer verifies";
  }
  if (after.size() < verifiedBefore.size() + added) {
    return "a new signature does not verify or cannot be reached from the form";
  }
  return std::nullopt;
}

}  // namespace velmora::sigcard
