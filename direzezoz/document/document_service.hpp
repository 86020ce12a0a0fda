#pragma once

// Puts the PDF the user opened into the application state, lists the
// signatures it carries, and clears it again. Reading and parsing run on a
// worker thread: the window stays responsive whatever the file's size.

#include "state/document_state.hpp"
#include "state/signature_placement.hpp"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace velmora::direzezoz {

// The two texts of a failed load, the same in every interface language.
inline const QString kNotAPdfMessage = QStringLiteral("Файл не является PDF документом");
inline const QString kCannotReadPrefix = QStringLiteral("Не удалось прочитать файл: ");

// Never fails: a failure ends in the error state with its text. When several
// loads overlap, the one started last decides what is shown.
// A file that opens only with a password asks for it (again after a wrong
// one) until it opens or the user cancels.
QCoro::Task<void> loadFile(QString path);
// The signed signature fields in form order, without document timestamps
// (fields named "DocTS_...") and unsigned fields. Throws when the bytes are
// not a PDF the library can open (with `password`, for a protected one).
// Judged by what the bytes hold unless `online`: then a signer's missing CA
// certificates and revocation data are fetched, so only a worker may ask it.
QList<SignatureInfo> getSignatures(const QByteArray& bytes, const QString& password = {},
                                   bool online = false);

// The question for a protected document's password: the password, or
// nothing when the user cancels. `wrongBefore` when the last one did not
// open the file. Tests replace it; null gives back the standard dialog.
using DocumentPasswordPrompt =
    std::function<std::optional<QString>(const QString& fileName, bool wrongBefore)>;
void setDocumentPasswordPrompt(DocumentPasswordPrompt prompt);
void clearFile();
// The drop zone's refusal (not a PDF, several files), shown as a load error.
void showDocumentError(const QString& message);

// Shows the version `signature` signed instead of the file (read-only), and
// the file again.
void showSignedVersion(const SignatureInfo& signature);
void showCurrentVersion();

// Where the visible signature goes: set by a tap or the keyboard on a page,
// removed by a tap on the pinned placeholder.
void placeSignature(const SignaturePlacement& placement);
void removeSignaturePlacement();

// A signature by the named signer in the open document (names compared
// without case and surrounding blanks, either containing the other): the
// first match's date, absent when it has none or nothing matches.
std::optional<QDateTime> findExistingSignature(const QString& name);

}  // namespace velmora::direzezoz
