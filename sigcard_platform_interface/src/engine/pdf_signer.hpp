#pragma once

#include "trust/trust_anchors.hpp"

// DirEzezoz, the signing engine: from PDF bytes, a SigningConfig and the
// token's signing function to a SigningResult with the PAdES level reached.
// Synchronous: callers run it on a worker thread. It never throws.

#include "bytes/bytes.hpp"
#include "models/signing_config.hpp"
#include "models/signing_result.hpp"
#include "pdf/pdf_document.hpp"
#include "trust/certificate_chain_builder.hpp"
#include "trust/external_signer.hpp"
#include "trust/ltv_assembler.hpp"
#include "trust/tsa_client.hpp"

#include <functional>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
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
};

// The options with what is missing filled in: the system clock and anchors,
// libcurl clients, a real assembler, waits that end at a stop.
EngineOptions withDefaults(EngineOptions options);

class DirEzezoz {
 public:
  explicit DirEzezoz(std::unique_ptr<CertificateChainBuilder> chainBuilder,
                     EngineOptions options = {});

  SigningResult sign(const SigningConfig& config, BytesView pdf, const SigningCallback& signData);
  void dispose();

  // The signature dictionary's /Name: the common name without parenthesised
  // remarks and PDF delimiters, with single blanks.
  static std::string sanitizeSignedName(std::string_view name);
  // A plain byte search for "/Type /Sig" (no parsing).
  static bool detectExistingSignatures(BytesView pdf);

 private:
  // The signed revision; the signature timestamp is asked for as soon as the
  // token has signed and goes into the CMS as it is built.
  pdf::AppendedSignature signPdfWithLibrary(const SigningConfig& config, pdf::PdfDocument& document,
                                            PlatformExternalSigner& signer,
                                            const std::vector<Bytes>& chain);

  // What the self-check compares the output with.
  struct OutputCheck {
    BytesView input;
    const std::set<std::pair<std::string, std::vector<long long>>>& verifiedBefore;
  };
  SigningResult raiseLevel(pdf::AppendedSignature signedPdf, const std::vector<Bytes>& signerChain,
                           std::vector<SigningWarning> warnings, LtvAssembler& assembler,
                           const OutputCheck& check);
  bool abandoned() const { return options_.stop.stop_requested(); }
  Bytes coverDocumentTimestampTsa(Bytes withTimestamp, const Bytes& token,
                                  const DssDictionary& stored, LtvAssembler& assembler);

  std::unique_ptr<CertificateChainBuilder> chainBuilder_;
  EngineOptions options_;
  // Why the signature timestamp of the current signing was not used, if it
  // was refused (an authority that reaches no trust anchor).
  std::string timestampProblem_;
  // The current signing's document password (empty for most documents).
  std::string password_;
};

}  // namespace velmora::sigcard
