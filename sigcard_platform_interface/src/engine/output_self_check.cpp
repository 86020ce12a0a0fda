#include "engine/output_self_check.hpp"

#include "asn1/der.hpp"
#include "handles/openssl_handles.hpp"
#include "pdf/revision_analysis.hpp"
#include "trust/external_signer.hpp"
#include "trust/timestamp_token_check.hpp"
#include "validation/validation_report.hpp"

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include "pdf/pdf_errors.hpp"

#include <algorithm>
#include <future>
#include <limits>
#include <system_error>
#include <thread>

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

using Covered = std::pair<BytesView, BytesView>;

// The digest of the covered bytes with the algorithm `oid` names, streamed
// (a signed file may be large); nullopt for an algorithm OpenSSL lacks.
std::optional<Bytes> digestOf(const Covered& covered, const ASN1_OBJECT* oid) {
  const EVP_MD* md = oid ? EVP_get_digestbyobj(oid) : nullptr;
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

// A detached CMS signature over the covered bytes: the signature over the
// signed attributes verifies with the signer's certificate, and their message
// digest is the content's in the SignerInfo's digest algorithm (earlier
// signatures made by other programs may use SHA-384 or SHA-512).
bool cmsVerifiesDetached(const Bytes& cmsDer, const Covered& covered,
                         const Bytes* knownSha256 = nullptr) {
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
  X509_ALGOR* digestAlgorithm = nullptr;
  CMS_SignerInfo_get0_algs(signer, nullptr, nullptr, &digestAlgorithm, nullptr);
  const ASN1_OBJECT* digestOid = nullptr;
  if (digestAlgorithm != nullptr) X509_ALGOR_get0(&digestOid, nullptr, nullptr, digestAlgorithm);
  // A SHA-256 the caller computed over these bytes is not computed again.
  const bool sha256 = digestOid != nullptr && OBJ_obj2nid(digestOid) == NID_sha256;
  const auto digest =
      knownSha256 && sha256 ? std::optional<Bytes>(*knownSha256) : digestOf(covered, digestOid);
  if (!digest) return false;
  const BytesView signedDigest(ASN1_STRING_get0_data(messageDigest),
                               static_cast<std::size_t>(ASN1_STRING_length(messageDigest)));
  return std::equal(signedDigest.begin(), signedDigest.end(), digest->begin(), digest->end());
}

// A time-stamp token whose imprint is the covered bytes' digest in the
// imprint's own algorithm, and whose signature verifies.
bool tokenStampsCovered(const Bytes& token, const Covered& covered,
                        const Bytes* knownSha256 = nullptr) {
  const auto algorithm = timeStampImprintAlgorithm(token);
  if (!algorithm) return false;
  if (knownSha256 && *algorithm == "2.16.840.1.101.3.4.2.1") {
    return !checkTimeStampTokenStamps(token, *knownSha256);
  }
  UniqueHandle<ASN1_OBJECT> oid(OBJ_txt2obj(algorithm->c_str(), 1));
  const auto digest = digestOf(covered, oid.get());
  return digest && !checkTimeStampTokenStamps(token, *digest);
}

// One signature value over `bytes`, with the digest the caller may hold.
bool verifiesOver(BytesView bytes, const pdf::PdfDocument::SignatureValue& signature,
                  const KnownDigests& known) {
  const auto covered = coveredParts(bytes, signature.byteRange);
  if (!covered) return false;
  const auto der = derOf(signature.contents);
  if (!der) return false;
  const auto digest = known.find(signature.byteRange);
  const Bytes* knownSha256 = digest != known.end() ? &digest->second : nullptr;
  return signature.subFilter == "/ETSI.RFC3161" ? tokenStampsCovered(*der, *covered, knownSha256)
                                                : cmsVerifiesDetached(*der, *covered, knownSha256);
}

// Pieces large enough that a thread is worth starting for each group.
constexpr std::size_t kPiece = std::size_t{4} << 20;

Bytes sha256Of(BytesView bytes) {
  Bytes out(32);
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != out.size()) {
    ERR_clear_error();
    throw pdf::PdfError("SHA-256 of the input failed");
  }
  return out;
}

// The digest of every piece of `bytes`, the pieces shared out among the cores.
std::vector<Bytes> pieceDigestsOf(BytesView bytes) {
  const std::size_t count = (bytes.size() + kPiece - 1) / kPiece;
  std::vector<Bytes> digests(count);
  auto hashPieces = [&](std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i) {
      digests[i] = sha256Of(bytes.subspan(i * kPiece, std::min(kPiece, bytes.size() - i * kPiece)));
    }
  };
  const std::size_t cores = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  const std::size_t groups = std::min(count, cores);
  std::vector<std::future<void>> workers;
  std::size_t done = 0;
  for (std::size_t group = 0; group < groups; ++group) {
    const std::size_t end = count * (group + 1) / groups;
    if (group + 1 < groups) {
      try {
        workers.push_back(std::async(std::launch::async, hashPieces, done, end));
        done = end;
        continue;
      } catch (const std::system_error&) {
        // No thread to be had: this one hashes the rest.
      }
    }
    hashPieces(done, count);
    break;
  }
  for (auto& worker : workers) worker.get();
  return digests;
}

}  // namespace

PieceDigests PieceDigests::of(BytesView bytes) {
  PieceDigests out;
  out.length_ = bytes.size();
  out.digests_ = pieceDigestsOf(bytes);
  if (out.digests_.empty()) out.digests_.push_back(sha256Of(bytes));  // no bytes at all
  return out;
}

bool PieceDigests::matches(BytesView bytes) const {
  if (empty() || bytes.size() != length_) return false;
  std::vector<Bytes> digests = pieceDigestsOf(bytes);
  if (digests.empty()) digests.push_back(sha256Of(bytes));
  return digests == digests_;
}

std::set<VerifiedSignature> verifiedSignatures(BytesView bytes, const pdf::PdfDocument& document,
                                               const KnownDigests& known,
                                               const std::set<VerifiedSignature>& carried,
                                               std::size_t carriedPrefix) {
  std::set<VerifiedSignature> out;
  for (const auto& signature : document.signatureValues()) {
    const auto covered = coveredParts(bytes, signature.byteRange);
    if (!covered) continue;
    const VerifiedSignature id{signature.fieldName, signature.byteRange};
    // Verified before over bytes that are still these: nothing to hash.
    const auto end = static_cast<std::size_t>(signature.byteRange[2] + signature.byteRange[3]);
    if (carried.contains(id) && end <= carriedPrefix) {
      out.insert(id);
      continue;
    }
    if (verifiesOver(bytes, signature, known)) out.insert(id);
  }
  return out;
}

std::set<VerifiedSignature> signaturesOf(const pdf::PdfDocument& document) {
  std::set<VerifiedSignature> out;
  for (const auto& signature : document.signatureValues())
    out.emplace(signature.fieldName, signature.byteRange);
  return out;
}

namespace {

// The SHA-256 of each range of `values` that starts at 0 and whose first part
// reaches past `prefix`, hashed from that state over `output`'s own bytes.
KnownDigests digestsFrom(const pdf::PrefixDigest& prefix, BytesView output,
                         const std::vector<pdf::PdfDocument::SignatureValue>& values) {
  KnownDigests digests;
  for (const auto& value : values) {
    const auto covered = coveredParts(output, value.byteRange);
    if (!covered || covered->first.size() < prefix.length()) continue;
    digests[value.byteRange] =
        prefix.extended(covered->first.subspan(prefix.length())).extended(covered->second).value();
  }
  return digests;
}

// Everything after the prefix check. `input` is the output's first bytes
// (compared or hashed by the caller); with `hashedPrefix`, the state over
// them, from which the new ranges are hashed.
std::optional<std::string> checkBeyondPrefix(BytesView input, BytesView output,
                                             const std::set<VerifiedSignature>& before,
                                             std::size_t addedExpected, KnownDigests known,
                                             const std::string& password,
                                             const pdf::PrefixDigest* hashedPrefix,
                                             pdf::CrossReferenceScan scan = {}) {
  std::set<VerifiedSignature> after;
  std::vector<pdf::PdfDocument::SignatureValue> values;
  try {
    const auto document = pdf::PdfDocument::open(output, password, &scan);
    if (document->wasRecovered()) return "the output can only be read by recovering it";
    if (hashedPrefix != nullptr) {
      for (auto& [range, digest] :
           digestsFrom(*hashedPrefix, output, document->signatureValues())) {
        known[range] = std::move(digest);
      }
    }
    after = verifiedSignatures(output, *document, known, before, input.size());
    values = document->signatureValues();
  } catch (const std::exception& error) {
    return std::string("the output cannot be read: ") + error.what();
  }
  for (const auto& earlier : before) {
    if (after.contains(earlier)) continue;
    const auto value = std::find_if(values.begin(), values.end(), [&](const auto& held) {
      return held.fieldName == earlier.first && held.byteRange == earlier.second;
    });
    if (value == values.end()) {
      return "the earlier signature " + earlier.first + " is no longer in the document's form";
    }
    // One that did not verify before (a broken byte range, a changed digest)
    // keeps the status it had: the new revision did nothing to it.
    if (verifiesOver(input, *value, {})) {
      return "the earlier signature " + earlier.first + " no longer verifies";
    }
  }
  const auto newlyVerified = std::count_if(after.begin(), after.end(), [&](const auto& signature) {
    return !before.contains(signature);
  });
  if (static_cast<std::size_t>(newlyVerified) < addedExpected) {
    return "a new signature does not verify or cannot be reached from the form";
  }
  // What the update changed, through both object models: signatures add
  // their fields and widgets, the security store and document timestamps,
  // and nothing else, so every earlier signature keeps its status.
  try {
    for (const auto& change : pdf::compareRevisions(input, output, password, &scan)) {
      using Kind = pdf::RevisionChange::Kind;
      if (change.kind == Kind::signatureFieldAdded || change.kind == Kind::dss ||
          change.kind == Kind::signatureOverlaps) {
        continue;
      }
      return "the update changed more than a signature adds: " + validation::changeText(change);
    }
  } catch (const std::exception& error) {
    return std::string("the output's revisions cannot be compared: ") + error.what();
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> selfCheckOutput(BytesView input, BytesView output,
                                           const std::set<VerifiedSignature>& before,
                                           std::size_t addedExpected, const KnownDigests& known,
                                           const std::string& password) {
  if (output.size() < input.size() || !std::equal(input.begin(), input.end(), output.begin())) {
    return "the input is not the first part of the output";
  }
  return checkBeyondPrefix(input, output, before, addedExpected, known, password, nullptr);
}

std::optional<std::string> selfCheckOutput(const pdf::PrefixDigest& input, BytesView output,
                                           const std::set<VerifiedSignature>& before,
                                           std::size_t addedExpected, const KnownDigests& known,
                                           const std::string& password,
                                           const pdf::CrossReferenceScan* inputScan) {
  if (input.empty() || output.size() < input.length()) {
    return "the input is not the first part of the output";
  }
  const BytesView prefix = output.first(input.length());
  std::optional<pdf::PrefixDigest> hashed;
  try {
    hashed = pdf::PrefixDigest::of(prefix);
    if (hashed->value() != input.value()) return "the input is not the first part of the output";
  } catch (const std::exception& error) {
    return std::string("the output's first bytes cannot be hashed: ") + error.what();
  }
  return checkBeyondPrefix(
      prefix, output, before, addedExpected, known, password, &*hashed,
      inputScan != nullptr ? inputScan->firstBytes(input.length()) : pdf::CrossReferenceScan());
}

std::optional<std::string> selfCheckOutput(const pdf::PrefixDigest& input,
                                           const PieceDigests& pieces, BytesView output,
                                           const std::set<VerifiedSignature>& before,
                                           std::size_t addedExpected, const KnownDigests& known,
                                           const std::string& password,
                                           const pdf::CrossReferenceScan* inputScan) {
  if (input.empty() || pieces.length() != input.length() || output.size() < input.length()) {
    return "the input is not the first part of the output";
  }
  const BytesView prefix = output.first(input.length());
  try {
    if (!pieces.matches(prefix)) return "the input is not the first part of the output";
  } catch (const std::exception& error) {
    return std::string("the output's first bytes cannot be hashed: ") + error.what();
  }
  // The first bytes are the input's: the state taken over the input serves
  // for them.
  return checkBeyondPrefix(
      prefix, output, before, addedExpected, known, password, &input,
      inputScan != nullptr ? inputScan->firstBytes(input.length()) : pdf::CrossReferenceScan());
}

}  // namespace velmora::sigcard
