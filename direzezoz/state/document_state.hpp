#pragma once

// The open document: the file, its bytes, its signatures and how loading it
// went. Observables of the application's context, read and written on the UI thread only;
// lists are replaced, never changed in place.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QProperty>
#include <QString>

#include <memory>
#include <optional>

#include "validation/validation_report.hpp"

namespace velmora::direzezoz {

enum class LoadingState { idle, loading, loaded, error };

// One signature the open document already carries.
struct SignatureInfo {
  std::optional<QString> signerName;
  std::optional<QDateTime> signedDate;
  // Its value verifies over the bytes it covers (no trust decision).
  bool intact = false;
  // The validator's verdict with the trust anchors of this system and user.
  validation::SignatureStatus status = validation::SignatureStatus::indeterminate;
  validation::PadesLevel level = validation::PadesLevel::none;
  // Everything the validator said (signer, chain, times, changes); absent
  // for entries made by hand.
  std::shared_ptr<const validation::SignatureReport> report;
  // For a B-LTA signature: when the certificate of the document's newest
  // document timestamp expires (its proof must be renewed before then).
  std::optional<QDateTime> timestampExpiry;
  friend bool operator==(const SignatureInfo&, const SignatureInfo&) = default;

  // Valid, possibly with later updates its signature permits: only such a
  // signature earns a seal, or the card's "Signed".
  bool trusted() const {
    return status == validation::SignatureStatus::valid ||
           status == validation::SignatureStatus::validWithPermittedUpdates;
  }
  // Broken, or changed after signing: it no longer vouches for what the file
  // shows (unlike one whose signer is not trusted here, or that cannot be
  // verified). Its row is marked as an error, and signing over it asks first.
  bool brokenOrChanged() const {
    return status == validation::SignatureStatus::broken ||
           status == validation::SignatureStatus::changedAfterSigning;
  }
};

struct DocumentState {
  QProperty<std::optional<QString>> selectedFile;
  QProperty<std::optional<QByteArray>> fileBytes;
  QProperty<std::optional<QList<SignatureInfo>>> documentSignatures;
  QProperty<LoadingState> documentLoadingState{LoadingState::idle};
  QProperty<std::optional<QString>> documentError;
  // The earlier revision on show instead of the file (the version a
  // signature signed: the file's first bytes up to there), read-only.
  QProperty<std::optional<qsizetype>> shownRevision;
  QProperty<std::optional<QString>> shownRevisionSigner;
  // The password the user gave for a protected document: in memory while
  // the document is open, for the viewer and the signing; never written.
  QProperty<QString> documentPassword;
  // Derived: the file's name without its folders; "" with no file.
  QProperty<QString> fileName;
  // Derived: a file is selected and loaded.
  QProperty<bool> hasDocument;
  // The open document's pages a signature can go on; none: Sign is off.
  QProperty<int> pageCount{0};

  DocumentState();
};

// The application context's (state/app_context.hpp).
DocumentState& documentState();

// The file name of a path, after the platform's last separator (and after a
// backslash, which Windows paths use even when read elsewhere).
QString fileNameOfPath(const QString& path);

}  // namespace velmora::direzezoz
