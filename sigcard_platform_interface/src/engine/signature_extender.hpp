#pragma once

// Raising the signatures a document already has, without a token or a PIN:
// "extend" stores validation material (chains, verified OCSP responses or
// CRLs, one VRI entry per signature) for every intact signature below
// B-LTA, ours or anyone's, in one security-store revision, then adds a
// document timestamp; "renew" does the same for the newest document
// timestamp's authority, so that an archive stays provable after that
// authority's certificate expires.
//
// No signature timestamp is added to a signature that has none: it would
// have to go into the signature's own /Contents, which lies inside the
// signed revision, and the input would no longer be the output's first
// bytes. The document timestamp is the proof of time instead.
//
// The input is always the output's prefix; the output is given only when
// every signature that was intact before still is, with no level lower.
// Synchronous, never throws.

#include "bytes/bytes.hpp"
#include "engine/output_self_check.hpp"
#include "engine/pdf_signer.hpp"
#include "trust/certificate_chain_builder.hpp"
#include "validation/validation_report.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::sigcard {

struct ExtendedSignature {
  std::string fieldName;
  std::optional<std::string> signerName;
  validation::PadesLevel before = validation::PadesLevel::none;
  validation::PadesLevel after = validation::PadesLevel::none;
  std::vector<std::string> notes;  // why it is not higher, in English
};

struct ExtensionResult {
  enum class Outcome {
    extended,   // `output` holds the new revisions
    unchanged,  // nothing could be added; `problem` says why
    failed,     // the file cannot be read or extended; `problem` says why
  };
  Outcome outcome = Outcome::failed;
  Bytes output;
  std::string problem;
  std::vector<ExtendedSignature> signatures;  // every signature, document timestamps aside
  // When the newest document timestamp's authority certificate expires (after
  // the operation): a renewal is due before then.
  std::optional<validation::TimePoint> timestampExpiry;
};

class SignatureExtender {
 public:
  explicit SignatureExtender(std::unique_ptr<CertificateChainBuilder> chainBuilder,
                             EngineOptions options = {});

  ExtensionResult extend(BytesView pdf, const std::string& password = {});
  // The same in the caller's buffer, which the revisions are appended to (no
  // copy of the file is made; room for them, kSigningRoom, spares a move).
  ExtensionResult extend(Bytes&& pdf, const std::string& password = {});
  ExtensionResult renew(BytesView pdf, const std::string& password = {});

 private:
  // What both operations end with: `timestamps` document timestamps over
  // `out`, each followed by its authority's own material, then the check
  // against `before` and the levels reached (`mustRaise`: unchanged, and
  // nothing to write, unless some signature went up).
  // Laid out in the input's own buffer, `input` is empty and `hashed` holds
  // what was taken of the input before anything was appended: the output's
  // first bytes are held to it, and the timestamps hash on from it.
  struct HashedInput {
    pdf::PrefixDigest state;
    PieceDigests pieces;
    pdf::CrossReferenceScan* scan = nullptr;  // what the openings read of the buffer
    // The SHA-256 of each signature's range, as the validation of the input took it.
    std::map<std::vector<long long>, Bytes> digests;
  };
  ExtensionResult finish(BytesView input, Bytes out, std::vector<Bytes> storedCertificates,
                         const std::vector<validation::SignatureReport>& before,
                         std::vector<ExtendedSignature> rows, LtvAssembler& assembler,
                         const std::string& password, int timestamps, bool mustRaise,
                         const HashedInput* hashed = nullptr);
  std::vector<Bytes> chainOf(BytesView cms);

  std::unique_ptr<CertificateChainBuilder> chainBuilder_;
  EngineOptions options_;
};

}  // namespace velmora::sigcard
