#include "services/signing_service.hpp"

#include "bytes/qt_bytes.hpp"
#include "engine/qes_icon.hpp"
#include "engine/signing_error_of.hpp"
#include "exceptions/sig_card_exception.hpp"
#include "sigcard/sig_card.hpp"
#include "state/app_context.hpp"
#include "state/document_state.hpp"
#include "state/signing_state.hpp"

#include <QCoreApplication>

namespace velmora::direzezoz {
namespace {

// A signing error as the attempt's outcome: cancelled and removed tokens are
// outcomes of their own, every other error is its text.
SigningOutcome fromError(const sigcard::SigningError& error) {
  using sigcard::SigningErrorType;
  switch (error.type) {
    case SigningErrorType::cancelledByUser:
      // A PIN question the user cancelled is no failure: back to where they were.
      return outcome::Cancelled{};
    case SigningErrorType::tokenNotFound:
    case SigningErrorType::tokenRemoved:
      return outcome::TokenRemoved{};
    default:
      return outcome::Failed{signingErrorText(error)};
  }
}

// The certificate card's words (its translation context), for the texts the
// card and the batch show.
QString reasonText(const char* english) {
  return QCoreApplication::translate("CertificateCard", english);
}

}  // namespace

QStringList degradationReasons(const std::vector<sigcard::SigningWarning>& warnings) {
  QStringList reasons;
  for (const auto& warning : warnings) {
    switch (warning.type) {
      case sigcard::SigningWarningType::tsaFallbackUsed:
        reasons.append(reasonText("Timestamp server unavailable"));
        break;
      case sigcard::SigningWarningType::aiaUnavailable:
        reasons.append(reasonText("Failed to get certificate chain"));
        break;
      default:
        reasons.append(QString::fromStdString(warning.message));
    }
  }
  if (reasons.isEmpty()) reasons.append(reasonText("Validation data unavailable"));
  return reasons;
}

QStringList failedSignatureSigners() {
  QStringList out;
  for (const auto& signature :
       documentState().documentSignatures.value().value_or(QList<SignatureInfo>())) {
    if (signature.brokenOrChanged()) {
      out.append(signature.signerName.value_or(reasonText("Unknown signer")));
    }
  }
  return out;
}

void announceSavedDocument() { signingState().showSuccessSnackbar = true; }

void dismissSavedNotice() { signingState().showSuccessSnackbar = false; }

QString signingErrorText(const sigcard::SigningError& error) {
  using sigcard::SigningErrorType;
  const QString message = QString::fromStdString(error.message);
  switch (error.type) {
    case SigningErrorType::certificateExpired:
      return signingText("Certificate expired");
    case SigningErrorType::certificateNotYetValid:
      return signingText("Certificate is not yet valid");
    case SigningErrorType::pinLocked:
      return signingText("PIN is locked");
    case SigningErrorType::wrongPin: {
      // The plugin refuses to sign with few attempts left, so the card does too.
      const QString count =
          error.retriesRemaining ? QString::number(*error.retriesRemaining) : QStringLiteral("?");
      return signingText("PIN attempts remaining: ") + count + QStringLiteral(". ") +
             signingText("Signing blocked") + QStringLiteral(".");
    }
    case SigningErrorType::tsaUnavailable:
      return signingText("Timestamp server unavailable");
    case SigningErrorType::pdfProcessingFailed:
      // Refusals of the document as it is: what the user can do about it.
      if (error.message.starts_with(sigcard::kCertifiedNoChangesMessage)) {
        return signingText(
            "The document is certified with no changes allowed: a new signature would break its "
            "certification. Ask its author for a copy that allows signing.");
      }
      if (error.message.starts_with(sigcard::kUnreadablePartMessage)) {
        return signingText(
            "Part of this document cannot be read completely, and signing would change it. Save "
            "the document again from the program that made it and sign that copy.");
      }
      return signingText("PDF processing error");
    case SigningErrorType::aiaUnavailable:
      return signingText("Failed to get certificate chain");
    case SigningErrorType::certificateRevoked:
      // The engine says whether the signer's own certificate or one above it
      // was revoked; the signer's is the case it reports otherwise.
      return error.message == sigcard::kChainRevokedMessage
                 ? signingText("A certificate of the signing chain has been revoked")
                 : signingText("The signing certificate has been revoked");
    case SigningErrorType::tokenNotFound:
    case SigningErrorType::tokenRemoved:
      // The card shows the same hint for a token it lost; the batch lists it.
      return reasonText("Token was disconnected. Reconnect the token and try again.");
    case SigningErrorType::cancelledByUser:
      return signingText("PIN entry cancelled");
    case SigningErrorType::unknown:
      if (error.message.starts_with(sigcard::kSelfCheckFailedMessage)) {
        // The engine logs what its check found; the user learns what to do.
        return signingText(
            "The signed copy did not pass its final check, so nothing was saved and the document "
            "is unchanged. Save the document again from the program that made it (or print it to "
            "PDF) and sign that copy.");
      }
      if (error.message.starts_with(sigcard::kNoPagesMessage)) {
        return signingText("The document has no pages: there is nowhere to put a signature.");
      }
      break;
    case SigningErrorType::signatureCreationFailed:
      break;
  }
  return signingText("Error: ") + message;
}

QString signingText(const char* english) {
  return QCoreApplication::translate("SigningService", english);
}

QString suggestedSignedName(const QString& fileName) {
  QString base = fileName;
  base.remove(QStringLiteral(".pdf"));
  base.remove(QStringLiteral(".PDF"));
  return base + QStringLiteral(" (signed).pdf");
}

QCoro::Task<std::variant<SignedCopy, SigningOutcome>> signOnToken(
    CertificateInfo info, QByteArray documentBytes, QString password,
    std::optional<SignaturePlacement> placement) {
  const ContextLifetime context = AppContext::lifetime();
  try {
    std::optional<sigcard::PageRect> rect;
    std::optional<int> pageIndex;
    if (placement) {
      rect = sigcard::PageRect{placement->x, placement->y, placement->width, placement->height};
      pageIndex = placement->pageNumber - 1;
    }
    sigcard::SigningConfig config(info.certificate, sigcard::qesIconPng(), rect, pageIndex);
    config.setDocumentPassword(password.toStdString());
    // Named locals, not temporaries of the co_await expression (GCC 12).
    auto signing = sigcard::SigCard::sign(toBytes(documentBytes), config);
    sigcard::SigningResult result = co_await std::move(signing);
    // The window that asked has gone: nothing is saved or shown.
    if (!context.holds()) co_return outcome::Cancelled{};
    if (!result.success()) {
      if (const auto& error = result.error()) co_return fromError(*error);
      co_return outcome::Failed{signingText("Signing error")};
    }
    const auto level = result.level();
    if (level == sigcard::SignatureLevel::padesBLTV ||
        level == sigcard::SignatureLevel::padesBLTA) {
      co_return SignedCopy{toQByteArray(result.signedPdfBytes())};
    }
    // Below B-LTV the user decides.
    co_return outcome::Reduced{level, toQByteArray(result.signedPdfBytes()), result.warnings()};
  } catch (const sigcard::TokenNotFoundException&) {
    // Outside the engine, a token that cannot be found was pulled out.
    if (!context.holds()) co_return outcome::Cancelled{};
    co_return outcome::TokenRemoved{};
  } catch (const std::exception& error) {
    // A token error before or around the engine (the platform gone, the
    // session refused): the same errors, the same words.
    if (!context.holds()) co_return outcome::Cancelled{};
    co_return fromError(sigcard::signingErrorOf(error));
  }
}

}  // namespace velmora::direzezoz
