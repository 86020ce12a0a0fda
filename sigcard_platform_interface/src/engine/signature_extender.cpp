#include "engine/signature_extender.hpp"

#include "asn1/der.hpp"
#include "engine/document_timestamp.hpp"
#include "engine/dss_injection.hpp"
#include "handles/openssl_handles.hpp"
#include "pdf/pdf_document.hpp"
#include "trust/certificate_match.hpp"
#include "trust/engine_log.hpp"
#include "trust/signature_timestamp.hpp"
#include "trust/timestamp_token_check.hpp"
#include "validation/signature_validator.hpp"

#include <openssl/cms.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <future>
#include <limits>
#include <map>
#include <system_error>

namespace velmora::sigcard {

using enginelog::info;
using enginelog::warn;
using validation::PadesLevel;
using validation::SignatureReport;
using validation::SignatureStatus;

namespace {

// The signature value as its DER encoding, without the /Contents padding.
// The value's CMS as it is stored, in DER or in BER as other programs write
// it (OpenSSL reads either), without the zeros that pad the hex string:
// the bytes a store's VRI entry is named after.
std::optional<Bytes> cmsOf(BytesView contents) {
  if (contents.size() > static_cast<std::size_t>(std::numeric_limits<long>::max()))
    return std::nullopt;
  const unsigned char* cursor = contents.data();
  UniqueHandle<CMS_ContentInfo> cms(
      d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(contents.size())));
  if (!cms) return std::nullopt;
  return Bytes(contents.data(), cursor);
}

bool intact(SignatureStatus status) {
  return status != SignatureStatus::broken && status != SignatureStatus::changedAfterSigning;
}

bool holdsUp(SignatureStatus status) {
  return status == SignatureStatus::valid || status == SignatureStatus::validWithPermittedUpdates;
}

// Why a signature is given no further proof, or nullopt when it may be:
// it holds up, or it lacks only what extending adds (revocation data).
std::optional<std::string> notRaisable(const SignatureReport& report, validation::TimePoint now) {
  // A revocation is said for what it is, whatever status it led to.
  for (const auto& reason : report.reasons) {
    if (reason.code == validation::ReasonCode::revoked ||
        reason.code == validation::ReasonCode::revokedNoProofOfTime) {
      return validation::reasonText(reason);
    }
  }
  if (!intact(report.status) || report.status == SignatureStatus::signerNotTrusted) {
    return validation::statusText(report.status);
  }
  for (const auto& reason : report.reasons) {
    switch (reason.code) {
      case validation::ReasonCode::revoked:
      case validation::ReasonCode::revokedNoProofOfTime:
      case validation::ReasonCode::notValidAtSigningTime:
      case validation::ReasonCode::timestampInvalid:
      case validation::ReasonCode::timestampNotAnchored:
      // A proof of existence for what no one can verify proves nothing.
      case validation::ReasonCode::unsupportedAlgorithm:
        return validation::reasonText(reason);
      default:
        break;
    }
  }
  // After it expires, no responder need answer for it any more, and a proof
  // made now proves nothing for the time it was valid.
  if (!report.chain.empty() && report.chain.front().notAfter <= now) {
    return std::string("the signer's certificate has expired");
  }
  return std::nullopt;
}

std::string dayOf(validation::TimePoint when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
  return text;
}

void addUnique(std::vector<Bytes>& list, const Bytes& certificate) {
  if (std::none_of(list.begin(), list.end(),
                   [&](const Bytes& held) { return held == certificate; })) {
    list.push_back(certificate);
  }
}

std::optional<validation::TimePoint> newestTimestampExpiry(
    const std::vector<SignatureReport>& reports) {
  return validation::archiveTimestampExpiry(reports);
}

ExtensionResult failure(ExtensionResult::Outcome outcome, std::string problem,
                        std::vector<ExtendedSignature> rows = {}) {
  ExtensionResult result;
  result.outcome = outcome;
  result.problem = std::move(problem);
  result.signatures = std::move(rows);
  return result;
}

// Once the authority's certificate (or one above it) has ended, a new stamp
// no longer proves that the last one was made while it held: the archive's
// chain of proof is broken, and a renewal would only pretend.
ExtensionResult tooLate(validation::TimePoint deadline, std::vector<ExtendedSignature> rows) {
  auto result = failure(ExtensionResult::Outcome::unchanged,
                        "The last timestamp's certificate expired on " + dayOf(deadline) +
                            ": it is too late to renew it",
                        std::move(rows));
  result.timestampExpiry = deadline;
  return result;
}

}  // namespace

SignatureExtender::SignatureExtender(std::unique_ptr<CertificateChainBuilder> chainBuilder,
                                     EngineOptions options)
    : chainBuilder_(std::move(chainBuilder)), options_(withDefaults(std::move(options))) {
  // One cache for the extension: each signature's chain and replies, and
  // the document timestamp's authority, are fetched once.
  if (chainBuilder_) chainBuilder_->useCache(options_.fetchCache);
}

std::vector<Bytes> SignatureExtender::chainOf(BytesView cms) {
  // The signer and the carried certificates that issued it, then upwards by
  // the CA-issuers locations from the last one found.
  std::vector<Bytes> chain = timeStampSignerChain(cms);
  if (chain.empty()) return chain;
  try {
    const std::vector<Bytes> above = chainBuilder_->build(chain.back());
    for (std::size_t i = 1; i < above.size(); ++i) addUnique(chain, above[i]);
  } catch (const std::exception& error) {
    warn(std::string("Extend: chain completion failed: ") + error.what());
  }
  return chain;
}

ExtensionResult SignatureExtender::extend(BytesView pdf, const std::string& password) {
  // The caller keeps its bytes: the revisions go into one copy, with room.
  Bytes copy;
  reserveLarge(copy, pdf.size() + kSigningRoom);
  copy.assign(pdf.begin(), pdf.end());
  return extend(std::move(copy), password);
}

ExtensionResult SignatureExtender::extend(Bytes&& file, const std::string& password) {
  Bytes out = std::move(file);
  // Room before anything reads the bytes: growing later would move them.
  if (out.capacity() < out.size() + kSigningRoom) reserveLarge(out, out.size() + kSigningRoom);
  const BytesView pdf(out);  // the input, until the first revision is appended
  // The input is hashed while it is judged: the output's first bytes are
  // held to it at the end, and the document timestamps hash on from it.
  // (On every way out the futures wait for their threads before `out` goes.)
  std::future<pdf::PrefixDigest> inputState;
  std::future<PieceDigests> inputPieces;
  try {
    inputState = std::async(std::launch::async, [pdf] { return pdf::PrefixDigest::of(pdf); });
    inputPieces = std::async(std::launch::async, [pdf] { return PieceDigests::of(pdf); });
  } catch (const std::system_error& error) {
    warn(std::string("Extend: no thread to hash the input beside the rest: ") + error.what());
  }
  pdf::CrossReferenceScan scan;
  validation::ValidationOptions check{options_.trustAnchors.get(), options_.clock(), password};
  // What a signature lacks (its CA certificates, its revocation data) is
  // fetched through the engine's own clients.
  check.httpClients = options_.httpClients;
  check.scan = &scan;
  HashedInput hashed;
  check.rangeDigests = &hashed.digests;
  std::vector<SignatureReport> before;
  std::map<std::string, Bytes> values;
  try {
    before = validation::validatePdf(pdf, check);
    const auto document = pdf::PdfDocument::open(pdf, password, &scan);
    for (auto& value : document->signatureValues()) {
      if (auto cms = cmsOf(value.contents)) values.emplace(value.fieldName, std::move(*cms));
    }
  } catch (const std::exception& error) {
    return failure(ExtensionResult::Outcome::failed,
                   std::string("The file cannot be read: ") + error.what());
  }

  const auto assembler = options_.ltvAssemblerFactory();
  std::vector<ExtendedSignature> rows;
  std::vector<LtvData> material;
  std::vector<Bytes> stored;
  bool proofOfTime = false;
  for (const SignatureReport& report : before) {
    if (report.documentTimestamp) continue;
    ExtendedSignature& row = rows.emplace_back();
    row.fieldName = report.fieldName;
    row.signerName = report.signerName;
    row.before = row.after = report.level;
    if (report.level == PadesLevel::bLTA) continue;
    if (const auto why = notRaisable(report, options_.clock())) {
      row.notes.push_back("Not extended: " + *why);
      continue;
    }
    const auto cms = values.find(report.fieldName);
    const std::vector<Bytes> chain =
        cms == values.end() ? std::vector<Bytes>{} : chainOf(cms->second);
    if (chain.empty()) {
      row.notes.push_back("Not extended: the signer's certificate is not in the signature");
      continue;
    }
    // The signer's chain, then the chain of its signature timestamp's authority.
    std::vector<Bytes> certificates = chain;
    if (const auto token = signature_timestamp::extractTimestampTokenFromCms(cms->second)) {
      for (const Bytes& certificate : timeStampSignerChain(*token)) {
        addUnique(certificates, certificate);
      }
    }
    LtvData data;
    try {
      data = assembler->assemble(certificates, cms->second);
    } catch (const std::exception& error) {
      row.notes.push_back(std::string("No validation material: ") + error.what());
      continue;
    }
    // A revoked certificate anywhere in the signer's or the timestamp's chain:
    // the signature is given no further proof.
    if (!data.revoked.empty()) {
      row.notes.push_back(data.revoked.contains(0)
                              ? "Not extended: the signer's certificate is reported revoked"
                              : "Not extended: a certificate of its chains is reported revoked");
      continue;
    }
    for (std::size_t i = 0; i < chain.size() && i < data.dss.certs().size(); ++i) {
      if (certmatch::findIssuer(data.dss.certs(), i) && !data.covered.contains(i)) {
        row.notes.push_back("No verified revocation data for certificate " + std::to_string(i + 1) +
                            " of the signer's chain");
      }
    }
    if (data.dss.isEmpty()) continue;
    // No verified signature timestamp: a first document timestamp becomes its
    // proof of time, and the archive timestamp must come after that one.
    if (report.level == PadesLevel::bB) proofOfTime = true;
    // Only certificates with verified revocation data count as covered: a
    // timestamp authority stored without any gets its own material later.
    for (const std::size_t index : data.covered) {
      if (index < data.dss.certs().size()) addUnique(stored, data.dss.certs()[index]);
    }
    material.push_back(std::move(data));
  }
  if (material.empty()) {
    const bool any = std::any_of(rows.begin(), rows.end(), [](const ExtendedSignature& row) {
      return row.before != PadesLevel::bLTA;
    });
    // Said before the rows move into the result.
    const std::string why = rows.empty() ? "The document has no signature"
                            : any        ? "No validation material could be had for any signature"
                                         : "Every signature is already PAdES-B-LTA";
    auto result = failure(ExtensionResult::Outcome::unchanged, why, std::move(rows));
    result.timestampExpiry = newestTimestampExpiry(before);
    return result;
  }

  try {
    hashed.state = inputState.valid() ? inputState.get() : pdf::PrefixDigest::of(pdf);
    hashed.pieces = inputPieces.valid() ? inputPieces.get() : PieceDigests::of(pdf);
  } catch (const std::exception& error) {
    return failure(ExtensionResult::Outcome::failed,
                   std::string("The file cannot be hashed: ") + error.what(), std::move(rows));
  }
  hashed.scan = &scan;
  if (!appendDssRevision(material, out, password, &scan)) {
    return failure(ExtensionResult::Outcome::failed, "The file cannot be extended",
                   std::move(rows));
  }
  info("Extend: security store written for " + std::to_string(material.size()) + " signature(s)");
  return finish({}, std::move(out), std::move(stored), before, std::move(rows), *assembler,
                password, proofOfTime ? 2 : 1, /*mustRaise=*/true, &hashed);
}

ExtensionResult SignatureExtender::renew(BytesView pdf, const std::string& password) {
  validation::ValidationOptions check{options_.trustAnchors.get(), options_.clock(), password};
  // What a signature lacks (its CA certificates, its revocation data) is
  // fetched through the engine's own clients.
  check.httpClients = options_.httpClients;
  std::vector<SignatureReport> before;
  std::optional<Bytes> lastToken;
  try {
    before = validation::validatePdf(pdf, check);
    const auto document = pdf::PdfDocument::open(pdf, password);
    for (auto& value : document->signatureValues()) {
      const bool stamp = std::any_of(before.begin(), before.end(), [&](const SignatureReport& r) {
        return r.documentTimestamp && r.fieldName == value.fieldName && holdsUp(r.status);
      });
      if (stamp) lastToken = cmsOf(value.contents);
    }
  } catch (const std::exception& error) {
    return failure(ExtensionResult::Outcome::failed,
                   std::string("The file cannot be read: ") + error.what());
  }
  std::vector<ExtendedSignature> rows;
  for (const SignatureReport& report : before) {
    if (report.documentTimestamp) continue;
    rows.push_back({report.fieldName, report.signerName, report.level, report.level, {}});
  }
  // The stamp the archive rests on: the newest that holds up.
  const SignatureReport* newest = validation::archiveTimestamp(before);
  const auto deadline = validation::archiveTimestampExpiry(before);
  if (newest == nullptr || !lastToken) {
    return failure(ExtensionResult::Outcome::unchanged,
                   "The document has no valid document timestamp to renew", std::move(rows));
  }
  if (deadline && *deadline <= options_.clock()) return tooLate(*deadline, std::move(rows));
  // The field order need not be the revision order: take the newest's own token.
  {
    const auto document = pdf::PdfDocument::open(pdf, password);
    for (auto& value : document->signatureValues()) {
      if (value.fieldName == newest->fieldName) lastToken = cmsOf(value.contents);
    }
  }
  const auto assembler = options_.ltvAssemblerFactory();
  std::vector<Bytes> certificates = timeStampSignerChain(*lastToken);
  if (!certificates.empty()) {
    try {
      for (const Bytes& certificate : chainBuilder_->build(certificates.back())) {
        addUnique(certificates, certificate);
      }
    } catch (const std::exception& error) {
      warn(std::string("Renew: chain completion failed: ") + error.what());
    }
  }
  LtvData data;
  try {
    data = assembler->assemble(certificates, *lastToken);
  } catch (const std::exception& error) {
    return failure(ExtensionResult::Outcome::unchanged,
                   std::string("No validation material for the last timestamp: ") + error.what(),
                   std::move(rows));
  }
  if (!data.revoked.empty()) {
    return failure(ExtensionResult::Outcome::unchanged,
                   "The last timestamp's authority is reported revoked", std::move(rows));
  }
  if (!data.covered.contains(0)) {
    return failure(ExtensionResult::Outcome::unchanged,
                   "No revocation data for the last timestamp's authority could be had",
                   std::move(rows));
  }
  Bytes out(pdf.begin(), pdf.end());
  if (!appendDssRevision(data, out, password)) {
    return failure(ExtensionResult::Outcome::failed, "The file cannot be extended",
                   std::move(rows));
  }
  std::vector<Bytes> stored;
  for (const std::size_t index : data.covered) {
    if (index < data.dss.certs().size()) addUnique(stored, data.dss.certs()[index]);
  }
  auto result = finish(pdf, std::move(out), stored, before, std::move(rows), *assembler, password,
                       1, /*mustRaise=*/false);
  // What decides is the new stamp's own time, not our clock before the
  // network work: a stamp made after the deadline proves nothing about the
  // old one.
  if (result.outcome == ExtensionResult::Outcome::extended && deadline) {
    try {
      const auto after = validation::validatePdf(result.output, check);
      const SignatureReport* stamp = validation::archiveTimestamp(after);
      if (stamp != nullptr && stamp->signingTime && *stamp->signingTime >= *deadline) {
        return tooLate(*deadline, std::move(result.signatures));
      }
    } catch (const std::exception& error) {
      return failure(ExtensionResult::Outcome::failed,
                     std::string("The renewed file cannot be read back: ") + error.what());
    }
  }
  return result;
}

ExtensionResult SignatureExtender::finish(BytesView input, Bytes out,
                                          std::vector<Bytes> storedCertificates,
                                          const std::vector<SignatureReport>& before,
                                          std::vector<ExtendedSignature> rows,
                                          LtvAssembler& assembler, const std::string& password,
                                          int timestamps, bool mustRaise,
                                          const HashedInput* hashed) {
  pdf::CrossReferenceScan* scan = hashed != nullptr ? hashed->scan : nullptr;
  for (int stamp = 0; stamp < timestamps; ++stamp) {
    std::string problem;
    const auto token = addDocumentTimestamp(
        out, options_.tsaTiming, options_.httpClients(), options_.trustAnchors.get(), &problem,
        hashed != nullptr ? &hashed->state : nullptr, nullptr, password, scan);
    if (!token) {
      const std::string note =
          "No document timestamp: " +
          (problem.empty() ? std::string("the time-stamping service could not be used") : problem);
      for (ExtendedSignature& row : rows) row.notes.push_back(note);
      break;
    }
    // The authority's own material, so that the next timestamp (or a later
    // renewal) covers it.
    const std::size_t sizeBefore = out.size();
    out = coverTimestampAuthority(std::move(out), *token, storedCertificates, *chainBuilder_,
                                  assembler, password, scan);
    if (out.size() > sizeBefore) {
      for (const Bytes& certificate : timeStampSignerChain(*token)) {
        addUnique(storedCertificates, certificate);
      }
    }
  }

  // The promise to the user: whatever was intact still is, nothing is lower,
  // and the input is the output's first bytes.
  bool prefixHolds = false;
  try {
    prefixHolds =
        hashed != nullptr
            ? out.size() >= hashed->pieces.length() &&
                  hashed->pieces.matches(BytesView(out).first(hashed->pieces.length()))
            : out.size() >= input.size() && std::equal(input.begin(), input.end(), out.begin());
  } catch (const std::exception& error) {
    warn(std::string("Extend: the output's first bytes cannot be hashed: ") + error.what());
  }
  if (!prefixHolds) {
    return failure(ExtensionResult::Outcome::failed, "The input is not the output's prefix",
                   std::move(rows));
  }
  std::vector<SignatureReport> after;
  try {
    validation::ValidationOptions check{options_.trustAnchors.get(), options_.clock(), password};
    check.httpClients = options_.httpClients;
    // What was read of the input's bytes, now proven the output's first
    // bytes, serves; the revisions after them are read afresh.
    pdf::CrossReferenceScan inputScan =
        scan != nullptr ? scan->firstBytes(hashed->pieces.length()) : pdf::CrossReferenceScan();
    check.scan = &inputScan;
    // The input's ranges were hashed by the first validation, over the
    // bytes now proven the output's first; later ones hash on from its state.
    if (hashed != nullptr) {
      check.knownDigests = &hashed->digests;
      check.prefix = &hashed->state;
    }
    after = validation::validatePdf(out, check);
  } catch (const std::exception& error) {
    return failure(ExtensionResult::Outcome::failed,
                   std::string("The extended file cannot be read back: ") + error.what(),
                   std::move(rows));
  }
  std::vector<std::pair<std::string, PadesLevel>> reached;
  for (const SignatureReport& earlier : before) {
    const auto later = std::find_if(after.begin(), after.end(), [&](const SignatureReport& r) {
      return r.fieldName == earlier.fieldName;
    });
    // Whatever held up still does; whatever was intact still is; no level lower.
    const bool kept =
        later != after.end() && (!holdsUp(earlier.status) || holdsUp(later->status)) &&
        (!intact(earlier.status) || intact(later->status)) && later->level >= earlier.level;
    if (!kept) {
      warn("Extend: " + earlier.fieldName + " would not stay as it was; nothing is written");
      return failure(ExtensionResult::Outcome::failed,
                     "The signature \"" + earlier.fieldName +
                         "\" would not stay as it was; nothing was written",
                     std::move(rows));
    }
    reached.emplace_back(earlier.fieldName, later->level);
  }
  for (ExtendedSignature& row : rows) {
    for (const auto& [field, level] : reached) {
      if (row.fieldName == field) row.after = level;
    }
  }
  // Certificates alone, with neither revocation data nor a timestamp that
  // counts, raise nothing: such a copy is not worth a new file.
  const bool raised = std::any_of(rows.begin(), rows.end(), [](const ExtendedSignature& row) {
    return row.after > row.before;
  });
  if (mustRaise && !raised) {
    auto result = failure(ExtensionResult::Outcome::unchanged,
                          "No signature could be raised: the trust services gave nothing that "
                          "counts",
                          std::move(rows));
    result.timestampExpiry = newestTimestampExpiry(before);
    return result;
  }
  ExtensionResult result;
  result.outcome = ExtensionResult::Outcome::extended;
  result.output = std::move(out);
  result.signatures = std::move(rows);
  result.timestampExpiry = newestTimestampExpiry(after);
  return result;
}

}  // namespace velmora::sigcard
