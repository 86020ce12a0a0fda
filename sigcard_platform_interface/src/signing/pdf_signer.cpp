/*
 * Signs a PDF through a caller's callback and reports the outcome as a SigningResult. sign first
 * checks the certificate's validity, then gathers warnings and the certificate chain, and passes a
 * signer built around the callback to signPdfWithLibrary, which places the field and appends the
 * signature. A failed chain build costs only a warning, whereas any other std::exception in the
 * outer try block becomes a failed result through errorFor.
 */
#include "signing/pdf_signer.hpp"

#include "dev_log.hpp"
#include "exceptions/sig_card_exception.hpp"
#include "pdf_document.hpp"
#include "pdf_errors.hpp"
#include "signing/signature_badge.hpp"

#include <algorithm>
#include <cstring>
#include <regex>

namespace velmora::sigcard {
namespace {

constexpr std::string_view kLog = "sigcard";

void info(const std::string& message) { devlog::log(message, kLog); }
void warn(const std::string& message) { devlog::warning(message, kLog); }

// The casts run in order and the first match wins, so the two specific types stay ahead of
// SigCardException to keep their own error; anything else becomes unknown. A PinException with 0
// retries left maps to pinLocked, one with 2 left to wrongPin carrying that 2.
SigningError errorFor(const std::exception& failure) {
  if (const auto* removed = dynamic_cast<const TokenRemovedException*>(&failure)) {
    return {SigningErrorType::tokenRemoved, removed->message(), std::nullopt};
  }
  if (const auto* pin = dynamic_cast<const PinException*>(&failure)) {
    if (pin->retriesRemaining() == 0) return {SigningErrorType::pinLocked, pin->message(), 0};
    return {SigningErrorType::wrongPin, pin->message(), pin->retriesRemaining()};
  }
  if (const auto* token = dynamic_cast<const SigCardException*>(&failure)) {
    return {SigningErrorType::signatureCreationFailed, token->message(), std::nullopt};
  }
  return {SigningErrorType::unknown, failure.what(), std::nullopt};
}

std::string joinSizes(const std::vector<Bytes>& chain) {
  std::string out;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(chain[i].size());
  }
  return out;
}

}  // namespace

DirEzezoz::DirEzezoz(std::unique_ptr<CertificateChainBuilder> chainBuilder, Clock clock)
    : chainBuilder_(std::move(chainBuilder)),
      clock_(clock ? std::move(clock) : [] { return std::chrono::system_clock::now(); }) {}

void DirEzezoz::dispose() {
  if (chainBuilder_) chainBuilder_->dispose();
}

std::string DirEzezoz::sanitizeSignedName(std::string_view name) {
  static const std::regex kRemark(R"(\([^)]*\))");
  static const std::regex kDelimiters(R"([()<>\[\]{}/%#])");
  static const std::regex kWhiteSpace(R"(\s+)");
  // Remarks go first, because the next pass would turn the parentheses into spaces and leave the
  // text between them. "Test Card (Signature) #1" loses its remark, then its #, and shrinks to
  // "Test Card 1".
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
  // The size check above keeps this subtraction from wrapping. In a 30-byte file the last start is
  // offset 19, and the ten bytes compared there end at offset 28, inside the buffer.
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

Bytes DirEzezoz::signPdfWithLibrary(const SigningConfig& config, BytesView pdf,
                                    PlatformExternalSigner& signer,
                                    const std::vector<Bytes>& chain) {
  const auto document = pdf::PdfDocument::open(pdf);
  const int pages = document->pageCount();
  if (pages < 1) throw pdf::PdfError("The PDF has no pages");
  // std::clamp needs its low bound not above its high one, hence the page check before it. For
  // three pages, index 7 becomes 2, and a missing or negative index becomes 0.
  const int pageIndex = std::clamp(config.pageIndex().value_or(0), 0, pages - 1);

  const QesCertificate& certificate = config.certificate();
  const VisibleSignatureField field = createVisibleSignatureField(
      config.signatureRect(), document->countSignedSignatureFields(), config.badgeImage(),
      *document, pageIndex, certificate.subjectCN());

  pdf::SignatureSpec spec;
  spec.pageIndex = pageIndex;
  spec.bounds = field.bounds;
  spec.fieldName = field.name;
  // A borrowed pointer: field holds the appearance and must outlive the appendSignature call.
  spec.appearance = field.appearance.get();
  spec.signer = &signer;
  // The signing certificate goes first, so chain must not contain it again; sign strips it before
  // the call.
  spec.certificates.push_back(certificate.derData());
  spec.certificates.insert(spec.certificates.end(), chain.begin(), chain.end());
  spec.signedName = sanitizeSignedName(certificate.subjectCN());
  spec.signingTime = std::chrono::system_clock::now();
  return document->appendSignature(spec);
}

SigningResult DirEzezoz::sign(const SigningConfig& config, BytesView pdf,
                              const SigningCallback& signData) {
  const QesCertificate& certificate = config.certificate();
  const auto now = clock_();
  if (!certificate.isValidAt(now)) {
    // An invalid certificate is either past its end or not begun: at or after notAfter it counts
    // as expired.
    if (now >= certificate.notAfter()) {
      return SigningResult::failed(
          {SigningErrorType::certificateExpired, "Certificate expired", std::nullopt});
    }
    return SigningResult::failed(
        {SigningErrorType::certificateNotYetValid, "Certificate not yet valid", std::nullopt});
  }

  std::vector<SigningWarning> warnings;
  try {
    if (certificate.isExpiringSoon(now)) {
      warnings.push_back({SigningWarningType::certificateExpiringSoon,
                          "Certificate expires within 30 days"});
    }
    if (detectExistingSignatures(pdf)) {
      warnings.push_back(
          {SigningWarningType::existingSignaturesFound, "PDF already contains signatures"});
    }

    std::vector<Bytes> signerChain;
    try {
      signerChain = chainBuilder_->build(certificate.derData());
      info("Certificate chain built: " + std::to_string(signerChain.size()) +
           " certs (sizes: " + joinSizes(signerChain) + ")");
    } catch (const std::exception& error) {
      warn(std::string("Chain build failed: ") + error.what());
      warnings.push_back(
          {SigningWarningType::aiaUnavailable, "Could not build certificate chain"});
      // Signing goes on with the signer's own certificate alone, which leaves chainCertificates
      // empty.
      signerChain = {certificate.derData()};
    }
    // An empty chain would put begin() + 1 past the end below.
    if (signerChain.empty()) signerChain = {certificate.derData()};

    // Element 0 is taken to be the signing certificate, which signPdfWithLibrary adds itself; a
    // chain of three thus passes on two.
    const std::vector<Bytes> chainCertificates(signerChain.begin() + 1, signerChain.end());
    info("Chain certificates for the PDF library: " + std::to_string(chainCertificates.size()) +
         " (intermediate and root)");

    PlatformExternalSigner signer(signData, certificate, HashAlgorithmType::sha256,
                                  chainCertificates);
    Bytes signedPdf = signPdfWithLibrary(config, pdf, signer, chainCertificates);

    warnings.push_back({SigningWarningType::tsaFallbackUsed, "Could not embed timestamp"});
    info(std::string("Final signature level: ") + std::string(label(SignatureLevel::padesBB)));
    return SigningResult::succeeded(std::move(signedPdf), std::nullopt, SignatureLevel::padesBB,
                                    std::move(warnings));
  } catch (const std::exception& failure) {
    // Warnings gathered so far are dropped here; only the error is passed on.
    return SigningResult::failed(errorFor(failure));
  }
}

}  // namespace velmora::sigcard
