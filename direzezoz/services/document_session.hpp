#pragma once

// The one owner of the open document: its bytes, its password, its judged
// signatures and its file on disk. Every operation that changes any of them
// goes through here; each reads, judges and writes on a worker and ends in
// one typed outcome. What it publishes in the document state is the only way
// the views learn about the document, and after every operation the list of
// signatures is the judgement of the very bytes that are on disk.

#include "services/signing_outcome.hpp"
#include "state/certificate_info.hpp"
#include "state/document_state.hpp"
#include "state/signature_placement.hpp"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <QDateTime>

#include <functional>
#include <optional>

namespace velmora::direzezoz {

// Asks where to save: the suggested path in, the chosen path out (empty when
// cancelled). Replaceable (tests); the window installs the save dialog.
using SavePathPicker = std::function<QString(const QString& suggestedPath)>;
void setSavePathPicker(SavePathPicker picker);
// The question for a protected document's password: the password, or
// nothing when the user cancels. `wrongBefore` when the last one did not
// open the file. Tests replace it; the window installs its dialog.
using DocumentPasswordPrompt =
    std::function<std::optional<QString>(const QString& fileName, bool wrongBefore)>;
void setDocumentPasswordPrompt(DocumentPasswordPrompt prompt);
// `path`, with ".pdf" added when the name has no extension at all.
QString withPdfExtension(const QString& path);

class DocumentSession {
 public:
  DocumentSession() = delete;

  // Never fails: a failure ends in the error state with its text. When
  // several opens overlap, the one started last decides what is shown. A
  // file that opens only with a password asks for it (again after a wrong
  // one) until it opens or the user cancels.
  static QCoro::Task<void> open(QString path);
  // No document: a later open still running no longer counts.
  static void close();
  // A refusal before anything was read (not a PDF, several files dropped).
  static void showError(const QString& message);

  // Signs the open document with `certificate` where the placement says,
  // and saves it under a name the user chooses; below B-LTV it asks first
  // (see keepReduced). The certificate's card follows the outcome.
  static QCoro::Task<SigningOutcome> sign(CertificateInfo certificate);
  // The user keeps a reduced signature: saved as after a full one.
  static QCoro::Task<SigningOutcome> keepReduced(QString key, QByteArray signedBytes);
  // The user does not keep it: nothing is written, the card is usable again.
  static void discardReduced(const QString& key);

  // "Add long-term proof" / "Renew timestamp": the extender on a worker (no
  // token, no PIN), then saved as after a signing. What came of it is also
  // the signing state's notice, in the interface language.
  static QCoro::Task<ExtensionOutcome> extend();
  static QCoro::Task<ExtensionOutcome> renew();

  // Where the visible signature goes: set by a tap or the keyboard on a
  // page, removed by a tap on the pinned placeholder.
  static void place(const SignaturePlacement& placement);
  static void removePlacement();

  // A signature by the named signer in the open document (names compared
  // without case and surrounding blanks, either containing the other): the
  // first match's date, absent when it has none or nothing matches.
  static std::optional<QDateTime> findExistingSignature(const QString& name);

  // The version `signature` signed instead of the file (read-only), and the
  // file again.
  static void showSignedVersion(const SignatureInfo& signature);
  static void showCurrentVersion();

 private:
  static QCoro::Task<ExtensionOutcome> raise(bool renew);
};

}  // namespace velmora::direzezoz
