#include "signing/signing_service.hpp"

#include "bytes/qt_bytes.hpp"
#include "document/document_service.hpp"
#include "engine/qes_icon.hpp"
#include "engine/signing_error_of.hpp"
#include "exceptions/sig_card_exception.hpp"
#include "sigcard/sig_card.hpp"
#include "state/app_context.hpp"
#include "state/document_state.hpp"
#include "state/placement_state.hpp"
#include "state/signing_state.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

namespace velmora::direzezoz {
namespace {

// Answered by the view layer (a save dialog in the window); nobody to ask
// means the save is cancelled.
QString askSavePath(const QString& suggested) {
  const auto& picker = AppContext::current().dialogs.savePath;
  return picker ? picker(suggested) : QString();
}

void setState(const QString& key, SigningState value) {
  auto states = signingState().signingStates.value();  // the current map, read just before
  states.insert(key, value);
  signingState().signingStates = states;
}

// Written whole or not at all: a failed write leaves the chosen path as it was.
void writeWhole(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    throw std::runtime_error(file.errorString().toStdString());
  }
}

// A signing error as the attempt's outcome: cancelled and removed tokens are
// outcomes of their own, every other error is its text.
SignAttemptResult fromError(const QString& key, const sigcard::SigningError& error) {
  using sigcard::SigningErrorType;
  switch (error.type) {
    case SigningErrorType::cancelledByUser:
      // A PIN question the user cancelled is no failure: back to where they were.
      setState(key, SigningState::idle);
      return SignAttemptResult::wasCancelled();
    case SigningErrorType::tokenNotFound:
    case SigningErrorType::tokenRemoved:
      setState(key, SigningState::idle);
      return SignAttemptResult::removed();
    default:
      setState(key, SigningState::error);
      return SignAttemptResult::error(signingErrorText(error));
  }
}

// The certificate card's words (its translation context), for the texts the
// card and the batch show.
QString reasonText(const char* english) {
  return QCoreApplication::translate("CertificateCard", english);
}

}  // namespace

QStringList degradationReasons(const SignAttemptResult& result) {
  QStringList reasons;
  for (const auto& warning : result.warnings) {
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
    if (signature.status == validation::SignatureStatus::broken ||
        signature.status == validation::SignatureStatus::changedAfterSigning) {
      out.append(signature.signerName.value_or(reasonText("Unknown signer")));
    }
  }
  return out;
}

void endSigningAttempt(const QString& key) { setState(key, SigningState::idle); }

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

// The same rule as the dialog's default suffix: a name without any dot gets
// ".pdf". A name with one is the user's choice, and the dialog has asked
// about replacing exactly that file; so has it when it added the suffix
// itself. A name that would become an existing file is kept as typed:
// nothing is replaced without the question.
QString withPdfExtension(const QString& path) {
  if (path.isEmpty() || QFileInfo(path).fileName().contains(QLatin1Char('.'))) return path;
  const QString withSuffix = path + QStringLiteral(".pdf");
  return QFileInfo::exists(withSuffix) ? path : withSuffix;
}

void setSavePathPicker(SavePathPicker picker) {
  AppContext::current().dialogs.savePath = std::move(picker);
}

QString chooseSavePath(const QString& suggested) {
  return withPdfExtension(askSavePath(suggested));
}

void writeWholeFile(const QString& path, const QByteArray& bytes) { writeWhole(path, bytes); }

QString suggestedSignedName(const QString& fileName) {
  QString base = fileName;
  base.remove(QStringLiteral(".pdf"));
  base.remove(QStringLiteral(".PDF"));
  return base + QStringLiteral(" (signed).pdf");
}

QCoro::Task<SignAttemptResult> startSigning(CertificateInfo info) {
  const ContextLifetime context = AppContext::lifetime();
  const auto& document = documentState();
  const auto fileBytes = document.fileBytes.value();
  if (!fileBytes || !document.selectedFile.value()) {
    co_return SignAttemptResult::error(signingText("File not loaded"));
  }
  const QString key = info.serial;
  setState(key, SigningState::signing);
  try {
    const auto placement = placementState().signaturePlacement.value();
    std::optional<sigcard::PageRect> rect;
    std::optional<int> pageIndex;
    if (placement) {
      rect = sigcard::PageRect{placement->x, placement->y, placement->width, placement->height};
      pageIndex = placement->pageNumber - 1;
    }
    sigcard::SigningConfig config(info.certificate, sigcard::qesIconPng(), rect, pageIndex);
    config.setDocumentPassword(document.documentPassword.value().toStdString());
    // Named locals, not temporaries of the co_await expression (GCC 12).
    auto signing = sigcard::SigCard::sign(toBytes(*fileBytes), config);
    sigcard::SigningResult result = co_await std::move(signing);
    // The window that asked has gone: nothing is saved or shown.
    if (!context.holds()) co_return SignAttemptResult::wasCancelled();
    if (!result.success()) {
      if (const auto& error = result.error()) co_return fromError(key, *error);
      setState(key, SigningState::error);
      co_return SignAttemptResult::error(signingText("Signing error"));
    }
    const auto level = result.level();
    if (level == sigcard::SignatureLevel::padesBLTV ||
        level == sigcard::SignatureLevel::padesBLTA) {
      const QByteArray signedBytes = toQByteArray(result.signedPdfBytes());
      const QByteArray displayBytes = toQByteArray(result.displayPdfBytes());
      auto saving = saveSignedDocument(key, signedBytes, displayBytes);
      co_return co_await std::move(saving);
    }
    // Below B-LTV the user decides; the state stays "signing" meanwhile.
    co_return SignAttemptResult::reduced(level, toQByteArray(result.signedPdfBytes()),
                                         result.warnings());
  } catch (const sigcard::TokenNotFoundException&) {
    // Outside the engine, a token that cannot be found was pulled out.
    if (!context.holds()) co_return SignAttemptResult::wasCancelled();
    setState(key, SigningState::idle);
    co_return SignAttemptResult::removed();
  } catch (const std::exception& error) {
    // A token error before or around the engine (the platform gone, the
    // session refused) or a save that failed: the same errors, the same words.
    if (!context.holds()) co_return SignAttemptResult::wasCancelled();
    co_return fromError(key, sigcard::signingErrorOf(error));
  }
}

QCoro::Task<SignAttemptResult> saveSignedDocument(QString key, QByteArray signedBytes,
                                                  std::optional<QByteArray> displayBytes) {
  const QString name = suggestedSignedName(documentState().fileName.value());
  // Beside the original, where a user looks for it.
  QString suggested = name;
  if (const auto& selected = documentState().selectedFile.value()) {
    suggested = QFileInfo(*selected).dir().filePath(name);
  }
  const QString path = withPdfExtension(askSavePath(suggested));
  if (path.isEmpty()) {
    setState(key, SigningState::idle);
    co_return SignAttemptResult::wasCancelled();
  }
  writeWhole(path, signedBytes);
  auto& signing = signingState();
  signing.successPath = path;
  setState(key, SigningState::signed_);
  auto dates = signing.signedDates.value();
  dates.insert(key, QDateTime::currentDateTime());
  signing.signedDates = dates;
  resetPlacement();
  const QByteArray shown = displayBytes.value_or(signedBytes);
  QList<SignatureInfo> signatures;
  try {
    // The list tells of the file the user now has: the display bytes end
    // before the document timestamp, so their level would be lower than the
    // saved file's, and the list would offer proof the file already holds.
    signatures = getSignatures(signedBytes, documentState().documentPassword.value());
  } catch (const std::exception&) {
    signatures.clear();
  }
  documentState().fileBytes = shown;
  documentState().documentSignatures = signatures;
  co_return SignAttemptResult::succeeded();
}

}  // namespace velmora::direzezoz
