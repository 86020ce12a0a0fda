#include "engine/pdf_signer.hpp"

#include "engine/document_timestamp.hpp"
#include "engine/dss_injection.hpp"
#include "engine/output_self_check.hpp"
#include "engine/signature_badge.hpp"
#include "engine/signing_error_of.hpp"
#include "exceptions/sig_card_exception.hpp"
#include "handles/openssl_handles.hpp"
#include "pdf/pdf_document.hpp"
#include "pdf/pdf_errors.hpp"
#include "trust/certificate_match.hpp"
#include "trust/engine_log.hpp"
#include "trust/signature_timestamp.hpp"
#include "trust/timestamp_token_check.hpp"

#include <openssl/err.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <regex>
#include <system_error>

namespace velmora::sigcard {

using enginelog::info;
using enginelog::warn;
namespace {

bool bytesEqual(const Bytes& a, const Bytes& b) { return a == b; }

SigningResult abandonedResult() {
  return SigningResult::failed(
      {SigningErrorType::unknown, "The signing was abandoned", std::nullopt});
}

SigningResult revokedResult() {
  return SigningResult::failed(
      {SigningErrorType::certificateRevoked, std::string(kSignerRevokedMessage), std::nullopt});
}

std::string joinSizes(const std::vector<Bytes>& chain) {
  std::string out;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(chain[i].size());
  }
  return out;
}

// Whether `value` is the certificate's key's signature over `digest`
// (SHA-256 of the signed attributes): RSA PKCS#1 v1.5 or DER ECDSA, what the
// CMS declares either way.
bool signsDigest(const Bytes& certificateDer, const Bytes& digest, const Bytes& value) {
  const UniqueHandle<X509> certificate = certmatch::parseCertificate(certificateDer);
  EVP_PKEY* key = certificate ? X509_get0_pubkey(certificate.get()) : nullptr;
  if (key == nullptr || value.empty()) return false;
  const UniqueHandle<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new(key, nullptr));
  const bool verified =
      context && EVP_PKEY_verify_init(context.get()) == 1 &&
      EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) == 1 &&
      EVP_PKEY_verify(context.get(), value.data(), value.size(), digest.data(), digest.size()) == 1;
  ERR_clear_error();  // a refusal leaves nothing for the next OpenSSL call to trip on
  return verified;
}

}  // namespace

// What one signing carries from prepare to finish.
struct PreparedSigning::State {
  State(SigningConfig signingConfig, BytesView pdf)
      : config(std::move(signingConfig)), input(pdf) {}

  SigningConfig config;
  // The caller's bytes: the self-check compares the output with them. When
  // the engine took the buffer, they become the output's first bytes, and
  // `owned` holds them until the revision is laid out in it.
  BytesView input;
  Bytes owned;
  std::string password;  // the document's (empty for most documents)
  // What the openings of the buffer the revisions are appended to have read
  // of it: each later one reads only the revisions appended since.
  pdf::CrossReferenceScan scan;
  // The input's bytes as pieces hashed apart, taken with `revision.input`
  // before anything was appended: what the self-check holds the output to.
  PieceDigests inputPieces;
  std::vector<SigningWarning> warnings;
  // The earlier signatures as they are (not hashed: the self-check keeps
  // them over these very bytes, whatever their status).
  std::set<VerifiedSignature> verifiedBefore;
  std::vector<Bytes> signerChain;
  std::unique_ptr<LtvAssembler> assembler;
  pdf::PreparedSignature revision;
  Bytes digest;  // of revision.signedAttributes
};

PreparedSigning::PreparedSigning(std::unique_ptr<State> state) : state_(std::move(state)) {}
PreparedSigning::PreparedSigning(PreparedSigning&&) noexcept = default;
PreparedSigning& PreparedSigning::operator=(PreparedSigning&&) noexcept = default;
PreparedSigning::~PreparedSigning() = default;

const Bytes& PreparedSigning::digest() const { return state_->digest; }
const Bytes& PreparedSigning::keyId() const { return state_->config.certificate().keyId(); }

EngineOptions withDefaults(EngineOptions options) {
  if (!options.clock) options.clock = [] { return std::chrono::system_clock::now(); };
  if (!options.trustAnchors) options.trustAnchors = validation::systemAndUserTrustAnchors();
  if (!options.fetchCache) options.fetchCache = std::make_shared<TrustFetchCache>();
  if (!options.httpClients) {
    // The clients of one operation reuse each other's connections.
    options.httpClients = [stop = options.stop, pool = options.fetchCache->connections()] {
      return http::makeHttpClient(stop, pool);
    };
  }
  if (options.stop.stop_possible()) {
    if (options.tsaTiming.systemSleep) {
      // The real wait ends as soon as the stop comes.
      options.tsaTiming.sleep = [stop = options.stop](std::chrono::milliseconds duration) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        wake.wait_for(lock, stop, duration, [] { return false; });
      };
    } else {
      // An injected wait is kept; after a stop there is nothing to wait for.
      options.tsaTiming.sleep = [stop = options.stop, inner = options.tsaTiming.sleep](
                                    std::chrono::milliseconds duration) {
        if (!stop.stop_requested()) inner(duration);
      };
    }
  }
  if (!options.ltvAssemblerFactory) {
    options.ltvAssemblerFactory = [clock = options.clock, http = options.httpClients,
                                   cache = options.fetchCache] {
      return std::make_unique<LtvAssembler>(clock, http(), http(), cache);
    };
  }
  return options;
}

DirEzezoz::DirEzezoz(std::unique_ptr<CertificateChainBuilder> chainBuilder, EngineOptions options)
    : chainBuilder_(std::move(chainBuilder)), options_(withDefaults(std::move(options))) {
  if (chainBuilder_) chainBuilder_->useCache(options_.fetchCache);
}

void DirEzezoz::dispose() {
  if (chainBuilder_) chainBuilder_->dispose();
}

std::string DirEzezoz::sanitizeSignedName(std::string_view name) {
  static const std::regex kRemark(R"(\([^)]*\))");
  static const std::regex kDelimiters(R"([()<>\[\]{}/%#])");
  static const std::regex kWhiteSpace(R"(\s+)");
  std::string text = std::regex_replace(std::string(name), kRemark, " ");
  text = std::regex_replace(text, kDelimiters, " ");
  text = std::regex_replace(text, kWhiteSpace, " ");
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool DirEzezoz::detectExistingSignatures(BytesView pdf) {
  static constexpr std::string_view kNeedle = "/Type /Sig";
  // Matches may start at offsets 0 .. length - 11.
  if (pdf.size() <= kNeedle.size()) return false;
  // memchr finds the rare '/' with vector instructions; only there is the rest compared.
  const std::uint8_t* cursor = pdf.data();
  const std::uint8_t* const lastStart = pdf.data() + (pdf.size() - kNeedle.size() - 1);
  while (cursor <= lastStart) {
    const auto* slash = static_cast<const std::uint8_t*>(
        std::memchr(cursor, '/', static_cast<std::size_t>(lastStart - cursor) + 1));
    if (slash == nullptr) return false;
    if (std::memcmp(slash, kNeedle.data(), kNeedle.size()) == 0) return true;
    cursor = slash + 1;
  }
  return false;
}

pdf::PreparedSignature DirEzezoz::prepareRevision(const SigningConfig& config,
                                                  pdf::PdfDocument& document,
                                                  const std::vector<Bytes>& chain, Bytes* inPlace,
                                                  const pdf::PrefixDigest* inputDigest) {
  const int pages = document.pageCount();
  if (pages < 1) {
    throw pdf::PdfError(std::string(kNoPagesMessage) + ": there is no page to put a signature on");
  }
  const int pageIndex = std::clamp(config.pageIndex().value_or(0), 0, pages - 1);

  const QesCertificate& certificate = config.certificate();
  const VisibleSignatureField field = createVisibleSignatureField(
      config.signatureRect(), document.countSignedSignatureFields(), config.badgeImage(), document,
      pageIndex, certificate.subjectCN());

  pdf::SignatureRequest request;
  request.pageIndex = pageIndex;
  request.bounds = field.bounds;
  request.fieldName = field.name;
  request.appearance = field.appearance.get();
  request.certificates.push_back(certificate.derData());
  request.certificates.insert(request.certificates.end(), chain.begin(), chain.end());
  request.signedName = sanitizeSignedName(certificate.subjectCN());
  request.signingTime = options_.clock();
  if (inPlace != nullptr) {
    return document.prepareSignatureInPlace(request, std::move(*inPlace), inputDigest);
  }
  return document.prepareSignature(request);
}

SigningResult DirEzezoz::raiseLevel(pdf::AppendedSignature signedPdf, Signing& signing,
                                    const std::string& timestampProblem) {
  const std::vector<Bytes>& signerChain = signing.signerChain;
  std::vector<SigningWarning> warnings = std::move(signing.warnings);
  LtvAssembler& assembler = *signing.assembler;
  const std::string& password = signing.password;
  // Success is reported only for a file that passes the self-check.
  // Digests this signing computed itself: the self-check does not hash again.
  KnownDigests known{{signedPdf.byteRange, signedPdf.digest}};
  const pdf::PrefixDigest hashedInput = signedPdf.input;
  auto succeed = [&](Bytes finalFile, std::optional<std::size_t> displayLength,
                     SignatureLevel reached, std::size_t added) {
    // The display revision is the final file's first part: one copy of the
    // file in memory.
    SigningResult result =
        displayLength ? SigningResult::succeededWithDisplayPrefix(
                            std::move(finalFile), *displayLength, reached, std::move(warnings))
                      : SigningResult::succeeded(std::move(finalFile), std::nullopt, reached,
                                                 std::move(warnings));
    // Laid out in the input's buffer, the output's first bytes are checked
    // against the input's digest; otherwise against the caller's bytes.
    const auto problem =
        hashedInput.empty() ? selfCheckOutput(signing.input, result.signedPdfBytes(),
                                              signing.verifiedBefore, added, known, password)
        : signing.inputPieces.empty()
            ? selfCheckOutput(hashedInput, result.signedPdfBytes(), signing.verifiedBefore, added,
                              known, password, &signing.scan)
            : selfCheckOutput(hashedInput, signing.inputPieces, result.signedPdfBytes(),
                              signing.verifiedBefore, added, known, password, &signing.scan);
    if (problem) {
      warn("Self-check failed: " + *problem);
      return SigningResult::failed(
          {SigningErrorType::unknown,
           std::string(kSelfCheckFailedMessage) + " (" + *problem +
               "); nothing was saved and the document is unchanged. Saving it again from the "
               "program that made it, or printing it to a PDF, gives a copy that can be signed",
           std::nullopt});
    }
    return result;
  };

  // The signature timestamp went into the CMS while the signature was written.
  Bytes current = std::move(signedPdf.bytes);
  const pdf::PrefixDigest signedPrefix = signedPdf.prefix;
  const Bytes& signatureCms = signedPdf.cms;
  if (signedPdf.unsignedAttributesDropped) {
    warn("Timestamp: the CMS with its timestamp exceeds the /Contents capacity");
  }
  const auto token = signature_timestamp::extractTimestampTokenFromCms(signatureCms);
  SignatureLevel level = SignatureLevel::padesBB;
  if (token) {
    level = SignatureLevel::padesBT;
  } else {
    warnings.push_back({SigningWarningType::tsaFallbackUsed,
                        timestampProblem.empty()
                            ? "Could not embed timestamp"
                            : "Could not embed timestamp: " + timestampProblem});
  }

  if (abandoned()) return abandonedResult();

  // Certificates for the DSS: the signer's chain, then the chains of the TSA
  // certificates found in the signature timestamp, without duplicates.
  std::vector<Bytes> dssCertificates = signerChain;
  auto addUnique = [&](const Bytes& certificate) {
    if (std::none_of(dssCertificates.begin(), dssCertificates.end(),
                     [&](const Bytes& held) { return bytesEqual(held, certificate); })) {
      dssCertificates.push_back(certificate);
    }
  };
  try {
    // Only the token's signer and the carried certificates that issued it: the
    // rest of what a TSA puts in its token proves nothing and is not followed.
    const std::vector<Bytes> tsaCertificates =
        token ? timeStampSignerChain(*token) : std::vector<Bytes>{};
    if (!tsaCertificates.empty()) {
      info("TSA certificates extracted: " + std::to_string(tsaCertificates.size()));
      try {
        // What the token carries is tried first: its issuers need no download.
        for (const Bytes& certificate :
             chainBuilder_->build(tsaCertificates.front(), tsaCertificates)) {
          addUnique(certificate);
        }
      } catch (const std::exception&) {
        // The token's own chain below still stands.
      }
      for (const Bytes& certificate : tsaCertificates) addUnique(certificate);
    }
  } catch (const std::exception& error) {
    warn(std::string("TSA cert extraction failed: ") + error.what());
  }
  info("Total certificates for DSS: " + std::to_string(dssCertificates.size()));
  info("Signature bytes: " + std::to_string(signatureCms.size()) + " bytes");

  std::optional<LtvData> ltvData;
  {
    try {
      ltvData = assembler.assemble(dssCertificates, signatureCms);
    } catch (const std::exception& first) {
      warn(std::string("LTV assembly failed with all certs: ") + first.what() +
           " \u2014 retrying with signer chain only");
      try {
        ltvData = assembler.assemble(signerChain, signatureCms);
      } catch (const std::exception& second) {
        warn(std::string("LTV assembly failed with signer chain: ") + second.what());
      }
    }
    if (ltvData) {
      info("LTV assembled: certs=" + std::to_string(ltvData->dss.certs().size()) +
           ", ocsp=" + std::to_string(ltvData->dss.ocsps().size()) + ", crls=" +
           std::to_string(ltvData->dss.crls().size()) + ", vri=" + ltvData->vri.key.substr(0, 8));
      // The list starts with the signer's chain: a signature under a revoked
      // certificate is worth nothing, so there is nothing to save.
      if (ltvData->revoked.contains(0)) {
        warn("The signer's certificate was reported revoked after signing");
        return revokedResult();
      }
      for (std::size_t i = 1; i < signerChain.size(); ++i) {
        if (ltvData->revoked.contains(i)) {
          warn("A CA certificate of the signer's chain was reported revoked");
          return SigningResult::failed({SigningErrorType::certificateRevoked,
                                        std::string(kChainRevokedMessage), std::nullopt});
        }
      }
    }
  }

  if (abandoned()) return abandonedResult();
  if (ltvData && ltvData->dss.isNotEmpty()) {
    // Revocation data counts when it speaks for the signature: verified
    // evidence for every certificate of the signer's chain that has an issuer
    // (the root needs none). Material about the TSA alone does not make a
    // signature verifiable in the long term.
    bool revocation = true;
    // Replies count only from responders and CRL issuers trust reaches: the
    // issuer of each certificate (or a responder it certified) is in the
    // signer's chain, so that chain must end at a trust anchor.
    if (const auto untrusted =
            validation::anchoredAt(signerChain, options_.clock(), options_.trustAnchors.get())) {
      revocation = false;
      warn("Revocation data does not count: the signer's chain does not reach a trust anchor (" +
           *untrusted + ")");
    }
    for (std::size_t i = 0; i < signerChain.size() && i < ltvData->dss.certs().size(); ++i) {
      if (certmatch::findIssuer(ltvData->dss.certs(), i) && !ltvData->covered.contains(i)) {
        revocation = false;
        info("No verified revocation data for certificate " + std::to_string(i) +
             " of the signer's chain");
      }
    }
    info("Injecting DSS dictionary");
    // Every later revision is appended to the signed file itself: one copy
    // of the document in memory, and the DSS revision stays the display
    // revision as the final file's first part.
    if (appendDssRevision(*ltvData, current, password, &signing.scan)) {
      level = revocation ? SignatureLevel::padesBLTV : SignatureLevel::padesBLT;
      Bytes finalFile = std::move(current);
      const std::size_t displayLength = finalFile.size();
      bool timestamped = false;
      if (abandoned()) return abandonedResult();
      if (revocation) {
        info("Adding document timestamp (separate revision)");
        std::string untrusted;
        std::pair<std::vector<long long>, Bytes> stamped;
        if (const auto documentToken = addDocumentTimestamp(
                finalFile, options_.tsaTiming, options_.httpClients(), options_.trustAnchors.get(),
                &untrusted, &signedPrefix, &stamped, password, &signing.scan)) {
          known.emplace(stamped.first, stamped.second);
          finalFile = coverDocumentTimestampTsa(std::move(finalFile), *documentToken, ltvData->dss,
                                                assembler, password, &signing.scan);
          timestamped = true;
          level = SignatureLevel::padesBLTA;
        } else if (!untrusted.empty()) {
          warnings.push_back({SigningWarningType::tsaFallbackUsed,
                              "Could not add the document timestamp: " + untrusted});
        }
      }
      // A stop during the document timestamp is not a B-LTV success.
      if (abandoned()) return abandonedResult();
      info(std::string("Final signature level: ") + std::string(label(level)));
      return succeed(std::move(finalFile), displayLength, level, timestamped ? 2 : 1);
    }
    // The file could not be extended: nothing was stored, so the level stays.
    warn("DSS could not be written; the file is kept without it");
  }
  warn("DSS NOT injected: ltvData=" + std::string(ltvData ? "true" : "false") +
       ", isNotEmpty=" + (ltvData ? (ltvData->dss.isNotEmpty() ? "true" : "false") : "null"));
  return succeed(std::move(current), std::nullopt, level, 1);
}

Bytes DirEzezoz::coverDocumentTimestampTsa(Bytes withTimestamp, const Bytes& token,
                                           const DssDictionary& stored, LtvAssembler& assembler,
                                           const std::string& password,
                                           pdf::CrossReferenceScan* scan) {
  return coverTimestampAuthority(std::move(withTimestamp), token, stored.certs(), *chainBuilder_,
                                 assembler, password, scan);
}

PrepareOutcome DirEzezoz::prepare(const SigningConfig& config, BytesView pdf) {
  return prepareFrom(config, pdf, nullptr);
}

PrepareOutcome DirEzezoz::prepare(const SigningConfig& config, Bytes&& pdf) {
  Bytes owned = std::move(pdf);
  // Room before the document reads it: growing it later would move the
  // bytes under the open document.
  if (owned.capacity() < owned.size() + kSigningRoom) {
    reserveLarge(owned, owned.size() + kSigningRoom);
  }
  return prepareFrom(config, BytesView(owned), &owned);
}

PrepareOutcome DirEzezoz::prepareFrom(const SigningConfig& config, BytesView pdf, Bytes* owned) {
  if (abandoned()) return abandonedResult();
  const QesCertificate& certificate = config.certificate();
  const auto now = options_.clock();
  if (!certificate.isValidAt(now)) {
    if (now >= certificate.notAfter()) {
      return SigningResult::failed(
          {SigningErrorType::certificateExpired, "Certificate expired", std::nullopt});
    }
    return SigningResult::failed(
        {SigningErrorType::certificateNotYetValid, "Certificate not yet valid", std::nullopt});
  }

  try {
    auto signing = std::make_unique<Signing>(config, pdf);
    // The buffer moves into the state; its bytes stay where they are.
    if (owned != nullptr) signing->owned = std::move(*owned);
    // The input is hashed while the document is read and the certificate's
    // status is asked; nothing is appended to it before both are taken. (On
    // every way out the futures wait for their threads before the state goes.)
    std::future<pdf::PrefixDigest> inputState;
    std::future<PieceDigests> inputPieces;
    if (owned != nullptr) {
      try {
        inputState = std::async(std::launch::async, [pdf] { return pdf::PrefixDigest::of(pdf); });
        inputPieces = std::async(std::launch::async, [pdf] { return PieceDigests::of(pdf); });
      } catch (const std::system_error& error) {
        warn(std::string("No thread to hash the input beside the rest; it is hashed after: ") +
             error.what());
      }
    }
    std::vector<SigningWarning>& warnings = signing->warnings;
    if (certificate.isExpiringSoon(now)) {
      warnings.push_back(
          {SigningWarningType::certificateExpiringSoon, "Certificate expires within 30 days"});
    }
    if (detectExistingSignatures(pdf)) {
      warnings.push_back(
          {SigningWarningType::existingSignaturesFound, "PDF already contains signatures"});
    }

    // The document is read before anything goes over the network: a file the
    // engine must refuse is refused at once.
    signing->password = config.documentPassword();
    const auto document = pdf::PdfDocument::open(pdf, signing->password, &signing->scan);
    signing->verifiedBefore = signaturesOf(*document);
    if (const auto permission = document->certificationPermission()) {
      if (*permission == 1) throw pdf::CertifiedNoChangesError();
      warnings.push_back({SigningWarningType::documentCertified,
                          "The PDF is certified; its certification allows this signature"});
    }

    std::vector<Bytes>& signerChain = signing->signerChain;
    try {
      signerChain = chainBuilder_->build(certificate.derData());
      info("Certificate chain built: " + std::to_string(signerChain.size()) +
           " certs (sizes: " + joinSizes(signerChain) + ")");
    } catch (const std::exception& error) {
      warn(std::string("Chain build failed: ") + error.what());
      warnings.push_back({SigningWarningType::aiaUnavailable, "Could not build certificate chain"});
      signerChain = {certificate.derData()};
    }
    if (signerChain.empty()) signerChain = {certificate.derData()};

    const std::vector<Bytes> chainCertificates(signerChain.begin() + 1, signerChain.end());
    info("Chain certificates for the PDF library: " + std::to_string(chainCertificates.size()) +
         " (intermediate and root)");

    // A certificate known to be revoked is never used: the status is asked
    // before the token (and its PIN) is. Unreachable services do not stop us.
    signing->assembler = options_.ltvAssemblerFactory();
    if (signing->assembler->checkSignerStatus(signerChain) == RevocationStatus::revoked) {
      warn("The signer's certificate is revoked; the token is not asked to sign");
      return revokedResult();
    }

    if (abandoned()) return abandonedResult();
    pdf::PrefixDigest hashedInput;
    if (owned != nullptr) {
      if (inputState.valid()) hashedInput = inputState.get();
      signing->inputPieces = inputPieces.valid() ? inputPieces.get() : PieceDigests::of(pdf);
    }
    signing->revision = prepareRevision(config, *document, chainCertificates,
                                        owned != nullptr ? &signing->owned : nullptr, &hashedInput);
    // The input now lives on as the revision's first bytes; its digest speaks for it.
    if (owned != nullptr) signing->input = {};
    // The token signs SHA-256 DigestInfos: it gets the digest of what the
    // signature covers, the signed attributes.
    signing->digest = calculateSha256(signing->revision.signedAttributes);
    return PreparedSigning(std::move(signing));
  } catch (const std::exception& failure) {
    return SigningResult::failed(signingErrorOf(failure));
  }
}

SigningResult DirEzezoz::finish(PreparedSigning prepared, Bytes signatureValue) {
  if (!prepared.state_) {
    return SigningResult::failed(
        {SigningErrorType::unknown, "There is no prepared signing to finish", std::nullopt});
  }
  if (abandoned()) return abandonedResult();
  Signing& signing = *prepared.state_;
  // What the token gave back is checked before a time-stamping authority is
  // asked to vouch for it, and before the document is blamed for a failure.
  if (!signsDigest(signing.config.certificate().derData(), signing.digest, signatureValue)) {
    warn("The token's signature does not verify with the signing certificate");
    return SigningResult::failed({SigningErrorType::signatureCreationFailed,
                                  std::string(kSignatureMismatchMessage), std::nullopt});
  }
  try {
    // The signature timestamp is asked for as soon as the token has signed
    // and goes into the CMS as it is built. While it is awaited, the signer
    // chain's revocation data is fetched beside it (into the cache: it counts
    // only when the assembly checks it again).
    // The future waits for the thread on every path out of this block.
    std::future<void> signerRevocation;
    try {
      signerRevocation = std::async(
          std::launch::async, [assembler = signing.assembler.get(), chain = signing.signerChain] {
            assembler->prefetch(chain);
          });
    } catch (const std::system_error& error) {
      warn(std::string("No thread for the revocation data; it is fetched after the timestamp: ") +
           error.what());
    }
    std::string timestampProblem;
    std::vector<Bytes> unsignedAttributes;
    if (auto timestamp = signature_timestamp::fetchTimestampAttribute(
            signatureValue, signing.config, options_.tsaTiming, options_.httpClients(),
            options_.trustAnchors.get(), &timestampProblem)) {
      unsignedAttributes.push_back(std::move(*timestamp));
    }
    if (signerRevocation.valid()) signerRevocation.get();
    pdf::AppendedSignature signedPdf =
        pdf::completeSignature(std::move(signing.revision), signatureValue, unsignedAttributes);
    return raiseLevel(std::move(signedPdf), signing, timestampProblem);
  } catch (const std::exception& failure) {
    return SigningResult::failed(signingErrorOf(failure));
  }
}

SigningResult DirEzezoz::sign(const SigningConfig& config, BytesView pdf,
                              const SigningCallback& signData) {
  return signPrepared(prepare(config, pdf), signData);
}

SigningResult DirEzezoz::sign(const SigningConfig& config, Bytes&& pdf,
                              const SigningCallback& signData) {
  return signPrepared(prepare(config, std::move(pdf)), signData);
}

SigningResult DirEzezoz::signPrepared(PrepareOutcome outcome, const SigningCallback& signData) {
  if (auto* failed = std::get_if<SigningResult>(&outcome)) return std::move(*failed);
  PreparedSigning& prepared = std::get<PreparedSigning>(outcome);
  Bytes signatureValue;
  try {
    signatureValue = signData(prepared.digest(), prepared.keyId(), std::nullopt);
  } catch (const std::exception& failure) {
    return SigningResult::failed(signingErrorOf(failure));
  }
  return finish(std::move(prepared), std::move(signatureValue));
}

}  // namespace velmora::sigcard
