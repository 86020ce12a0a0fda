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

// The covered bytes of a well-formed byte range ([0 a b c], inside the file,
// leaving out exactly the /Contents string), or nullopt.
std::optional<Bytes> coveredBytes(BytesView file, const std::vector<long long>& range) {
  if (range.size() != 4 || range[0] != 0) return std::nullopt;
  for (long long value : range) {
    if (value < 0) return std::nullopt;
  }
  const auto a = static_cast<std::size_t>(range[1]);
  const auto b = static_cast<std::size_t>(range[2]);
  const auto c = static_cast<std::size_t>(range[3]);
  if (a > b || b > file.size() || c > file.size() - b) return std::nullopt;
  Bytes covered;
  covered.reserve(a + c);
  covered.insert(covered.end(), file.begin(), file.begin() + static_cast<std::ptrdiff_t>(a));
  covered.insert(covered.end(), file.begin() + static_cast<std::ptrdiff_t>(b),
                 file.begin() + static_cast<std::ptrdiff_t>(b + c));
  return covered;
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

bool cmsVerifiesDetached(const Bytes& cmsDer, const Bytes& covered) {
  ERR_clear_error();
  if (cmsDer.size() > static_cast<std::size_t>(std::numeric_limits<long>::max()) ||
      covered.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return false;
  }
  const unsigned char* cursor = cmsDer.data();
  UniqueHandle<CMS_ContentInfo> cms(
      d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(cmsDer.size())));
  if (!cms) return false;
  UniqueHandle<BIO> data(BIO_new_mem_buf(covered.data(), static_cast<int>(covered.size())));
  const bool verified = data && CMS_verify(cms.get(), nullptr, nullptr, data.get(), nullptr,
                                           CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) == 1;
  ERR_clear_error();
  return verified;
}

}  // namespace

std::set<VerifiedSignature> verifiedSignatures(BytesView bytes, const pdf::PdfDocument& document) {
  std::set<VerifiedSignature> out;
  for (const auto& signature : document.signatureValues()) {
    const auto covered = coveredBytes(bytes, signature.byteRange);
    const auto der = derOf(signature.contents);
    if (!covered || !der) continue;
    const bool verified = signature.subFilter == "/ETSI.RFC3161"
                              ? !checkTimeStampTokenStamps(*der, calculateSha256(*covered))
                              : cmsVerifiesDetached(*der, *covered);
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
