#pragma once

// Turns a press of a certificate's "Sign" into a signed file on disk: the
// configuration from the open document, the certificate and the placement;
// the token platform's signing; the result sorted into saved, reduced level
// or failure; the save dialog and the write.

#include "models/signature_level.hpp"
#include "models/signing_error.hpp"
#include "models/signing_warning.hpp"
#include "state/certificate_info.hpp"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace velmora::direzezoz {

struct SignAttemptResult {
  bool success = false;
  std::optional<QString> message;
  bool tokenRemoved = false;
  bool cancelled = false;
  bool degraded = false;
  std::optional<QByteArray> signedBytes;  // degraded only
  std::optional<sigcard::SignatureLevel> level;
  std::vector<sigcard::SigningWarning> warnings;

  static SignAttemptResult succeeded() {
    SignAttemptResult result;
    result.success = true;
    return result;
  }
  static SignAttemptResult wasCancelled() {
    SignAttemptResult result;
    result.cancelled = true;
    return result;
  }
  static SignAttemptResult removed() {
    SignAttemptResult result;
    result.tokenRemoved = true;
    return result;
  }
  static SignAttemptResult reduced(sigcard::SignatureLevel level, QByteArray bytes,
                                   std::vector<sigcard::SigningWarning> warnings) {
    SignAttemptResult result;
    result.degraded = true;
    result.signedBytes = std::move(bytes);
    result.level = level;
    result.warnings = std::move(warnings);
    return result;
  }
  static SignAttemptResult error(QString message) {
    SignAttemptResult result;
    result.message = std::move(message);
    return result;
  }
};

// Asks where to save: the suggested path in, the chosen path out (empty when
// cancelled). Replaceable (tests); the default is the save-mode file dialog.
using SavePathPicker = std::function<QString(const QString& suggestedPath)>;
void setSavePathPicker(SavePathPicker picker);
// The save dialog (or the test's picker) with `suggested`, the answer with
// ".pdf" added as withPdfExtension does; empty when cancelled.
QString chooseSavePath(const QString& suggested);
// Written whole or not at all (QSaveFile); std::runtime_error with the reason.
void writeWholeFile(const QString& path, const QByteArray& bytes);
// `path`, with ".pdf" added when the name has no extension at all.
QString withPdfExtension(const QString& path);

// The suggested name: the file name without ".pdf" and ".PDF", then " (signed).pdf".
QString suggestedSignedName(const QString& fileName);

// One reason per warning, or "Validation data unavailable" without any.
QStringList degradationReasons(const SignAttemptResult& result);
// The signers of the open document whose signatures are invalid or changed
// after signing.
QStringList failedSignatureSigners();
// The attempt for `key` is over without a saved file: its card is usable again.
void endSigningAttempt(const QString& key);
// The success notice, shown and dismissed.
void announceSavedDocument();
void dismissSavedNotice();

QCoro::Task<SignAttemptResult> startSigning(CertificateInfo info);
QCoro::Task<SignAttemptResult> saveSignedDocument(QString key, QByteArray signedBytes,
                                                  std::optional<QByteArray> displayBytes = {});

// What the user reads for a signing error, in the current language.
QString signingErrorText(const sigcard::SigningError& error);
// The signing service's texts, in the current language.
QString signingText(const char* english);

}  // namespace velmora::direzezoz
