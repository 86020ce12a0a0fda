#pragma once

// The token's part of a press of a certificate's "Sign": the configuration
// from the document, the certificate and the placement; the token platform's
// signing; the result sorted into a copy to save, a reduced level, or why
// not; and the words the user reads for each.

#include "models/signature_level.hpp"
#include "models/signing_error.hpp"
#include "models/signing_warning.hpp"
#include "services/signing_outcome.hpp"
#include "state/certificate_info.hpp"
#include "state/signature_placement.hpp"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

namespace velmora::direzezoz {

// A signature the token and the engine made at B-LTV or above: saved
// without asking whether to keep it.
struct SignedCopy {
  QByteArray bytes;
};

// The token's signature over the open document's bytes with `certificate`,
// placed where `placement` says (nowhere: the engine's default): a copy to
// save, or what the attempt came to instead. Writes nothing, neither state
// nor files; the document session does.
QCoro::Task<std::variant<SignedCopy, SigningOutcome>> signOnToken(
    CertificateInfo certificate, QByteArray documentBytes, QString password,
    std::optional<SignaturePlacement> placement);

// The suggested name: the file name without ".pdf" and ".PDF", then " (signed).pdf".
QString suggestedSignedName(const QString& fileName);

// One reason per warning, or "Validation data unavailable" without any.
QStringList degradationReasons(const std::vector<sigcard::SigningWarning>& warnings);
// The signers of the open document whose signatures are invalid or changed
// after signing.
QStringList failedSignatureSigners();
// The success notice, shown and dismissed.
void announceSavedDocument();
void dismissSavedNotice();

// What the user reads for a signing error, in the current language.
QString signingErrorText(const sigcard::SigningError& error);
// The signing service's texts, in the current language.
QString signingText(const char* english);

}  // namespace velmora::direzezoz
