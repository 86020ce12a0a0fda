#pragma once

#include "trust/trust_anchors.hpp"

// DirEzezoz, the signing engine: from PDF bytes, a SigningConfig and the
// token's signature to a SigningResult with the PAdES level reached. In two
// stages around the token: prepare (everything the token waits for: the
// checks, the chain, the revocation status, the laid-out revision and the
// digest to sign) and finish (the signature timestamp, the CMS, the level, the
// self-check). Each stage is synchronous: callers run them on a worker thread
// and ask the token in between wherever it lives. It never throws.

#include "bytes/bytes.hpp"
#include "models/signing_config.hpp"
#include "models/signing_result.hpp"
#include "pdf/pdf_document.hpp"
#include "trust/certificate_chain_builder.hpp"
#include "trust/external_signer.hpp"
#include "trust/ltv_assembler.hpp"
#include "trust/trust_fetch_cache.hpp"
#include "trust/tsa_client.hpp"

#include <functional>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velmora::sigcard {

// What the engine creates or reads from the world; tests replace parts of it.
struct EngineOptions {
  std::function<std::chrono::system_clock::time_point()> clock;        // default: the system clock
  std::function<std::unique_ptr<LtvAssembler>()> ltvAssemblerFactory;  // default: a real one
  TsaRetryTiming tsaTiming = TsaRetryTiming::system();
  // A new HTTP client for each trust-service client (TSA, OCSP, CRL); default: libcurl.
  std::function<std::unique_ptr<http::HttpClient>()> httpClients;
  // Requested when nobody waits for the result any more (the platform that
  // started the signing closes): the default HTTP clients abort what is in
  // flight, retry waits end, and the signing ends as abandoned between steps.
  std::stop_token stop;
  // Where trust starts: a time-stamping authority that reaches none of these
  // is not used. Default: the system's and the user's anchors.
  std::shared_ptr<const validation::TrustAnchorSource> trustAnchors;
  // What the trust services fetched, and the connections they keep, for one
  // signing (the status asked before the token serves after it) or, shared by
  // the caller, for a batch; the certificates that came with the key go in as
  // candidate issuers. Default: a new one per engine.
  std::shared_ptr<TrustFetchCache> fetchCache;
};

// The options with what is missing filled in: the system clock and anchors,
// libcurl clients, a real assembler, waits that end at a stop.
EngineOptions withDefaults(EngineOptions options);

// One signing laid out and hashed, waiting for the token's signature: what
// DirEzezoz::prepare gives and DirEzezoz::finish takes. Move-only; it owns
// everything but the input bytes given to prepare, which it reads until
// finish has returned: they must outlive it.
class PreparedSigning {
 public:
  PreparedSigning(PreparedSigning&&) noexcept;
  PreparedSigning& operator=(PreparedSigning&&) noexcept;
  PreparedSigning(const PreparedSigning&) = delete;
  PreparedSigning& operator=(const PreparedSigning&) = delete;
  ~PreparedSigning();

  // What the token signs: the SHA-256 of the DER signed attributes (the token
  // signs SHA-256 DigestInfos). Not on a moved-from value.
  const Bytes& digest() const;
  // The token key that signs it: the certificate's.
  const Bytes& keyId() const;

 private:
  friend class DirEzezoz;
  struct State;
  explicit PreparedSigning(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// A signing for the token to sign, or the failure that ended it before the
// token was asked.
using PrepareOutcome = std::variant<PreparedSigning, SigningResult>;

// The spare capacity a buffer handed to the engine should have beyond the
// document: the signature's revision (its placeholder, badge and chain), the
// security store and the document timestamp, appended without moving it.
inline constexpr std::size_t kSigningRoom = 1024 * 1024 + pdf::kRoomForLaterRevision;

class DirEzezoz {
 public:
  explicit DirEzezoz(std::unique_ptr<CertificateChainBuilder> chainBuilder,
                     EngineOptions options = {});

  // Everything before the token: the certificate's validity, the document
  // (a file the engine refuses is refused here), the chain, the signer's
  // revocation status (a revoked certificate is never offered to the token
  // and its PIN), and the revision with its digest. `pdf` must outlive the
  // PreparedSigning.
  PrepareOutcome prepare(const SigningConfig& config, BytesView pdf);
  // A temporary would be gone before finish reads it again.
  PrepareOutcome prepare(const SigningConfig& config, const Bytes&& pdf) = delete;
  // The same, taking the buffer: the new revisions are appended to it in
  // place, so a large document is held once (give it spare capacity,
  // kSigningRoom, to spare a move), and the self-check compares the output's
  // first bytes with the input's digest taken before anything was appended.
  PrepareOutcome prepare(const SigningConfig& config, Bytes&& pdf);
  // Everything after it, on the engine that prepared it (its assembler and
  // trust services came from this one): the CMS over `signatureValue` with
  // its signature timestamp, the level raised as far as the trust services
  // allow, the self-check. A signature value that is not the certificate's
  // signature over the prepared digest is refused before any service is
  // asked (kSignatureMismatchMessage): it is never reported signed.
  SigningResult finish(PreparedSigning prepared, Bytes signatureValue);
  // prepare, `signData` with the digest and the key, finish: for callers
  // whose token answers where they run. The callback's failures (the
  // SigCardException family) become the result's error.
  SigningResult sign(const SigningConfig& config, BytesView pdf, const SigningCallback& signData);
  // The same over a buffer the engine takes (as prepare above).
  SigningResult sign(const SigningConfig& config, Bytes&& pdf, const SigningCallback& signData);
  void dispose();

  // The signature dictionary's /Name: the common name without parenthesised
  // remarks and PDF delimiters, with single blanks.
  static std::string sanitizeSignedName(std::string_view name);
  // A plain byte search for "/Type /Sig" (no parsing).
  static bool detectExistingSignatures(BytesView pdf);

 private:
  using Signing = PreparedSigning::State;
  // The revision with its placeholder, hashed, and what the token signs.
  // `inPlace`: the buffer the document was opened on, which the revision grows.
  pdf::PreparedSignature prepareRevision(const SigningConfig& config, pdf::PdfDocument& document,
                                         const std::vector<Bytes>& chain, Bytes* inPlace,
                                         const pdf::PrefixDigest* inputDigest = nullptr);
  PrepareOutcome prepareFrom(const SigningConfig& config, BytesView pdf, Bytes* owned);
  SigningResult signPrepared(PrepareOutcome outcome, const SigningCallback& signData);
  SigningResult raiseLevel(pdf::AppendedSignature signedPdf, Signing& signing,
                           const std::string& timestampProblem);
  bool abandoned() const { return options_.stop.stop_requested(); }
  Bytes coverDocumentTimestampTsa(Bytes withTimestamp, const Bytes& token,
                                  const DssDictionary& stored, LtvAssembler& assembler,
                                  const std::string& password, pdf::CrossReferenceScan* scan);

  std::unique_ptr<CertificateChainBuilder> chainBuilder_;
  EngineOptions options_;
};

}  // namespace velmora::sigcard
