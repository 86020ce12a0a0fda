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
#include "engine/pdf_signer.hpp"
#include "trust/certificate_chain_builder.hpp"
#include "validation/validation_report.hpp"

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
  ExtensionResult renew(BytesView pdf, const std::string& password = {});

 private:
  // What both operations end with: `timestamps` document timestamps over
  // `out`, each followed by its authority's own material, then the check
  // against `before` and the levels reached (`mustRaise`: unchanged, and
  // nothing to write, unless some signature went up).
  ExtensionResult finish(BytesView input, Bytes out, std::vector<Bytes> storedCertificates,
                         const std::vector<validation::SignatureReport>& before,
                         std::vector<ExtendedSignature> rows, LtvAssembler& assembler,
                         const std::string& password, int timestamps, bool mustRaise);
  std::vector<Bytes> chainOf(BytesView cms);

  std::unique_ptr<CertificateChainBuilder> chainBuilder_;
  EngineOptions options_;
};

}  // namespace velmora::sigcard
