#pragma once

// The open document: the file, its bytes, its signatures and how loading it
// went. Process-wide observables, read and written on the UI thread only;
// lists are replaced, never changed in place.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QProperty>
#include <QString>

#include <optional>

namespace velmora::direzezoz {

enum class LoadingState { idle, loading, loaded, error };

// One signature the open document already carries.
struct SignatureInfo {
  std::optional<QString> signerName;
  std::optional<QDateTime> signedDate;
  // Its value verifies over the bytes it covers (no trust decision).
  bool intact = false;
  friend bool operator==(const SignatureInfo&, const SignatureInfo&) = default;
};

struct DocumentState {
  QProperty<std::optional<QString>> selectedFile;
  QProperty<std::optional<QByteArray>> fileBytes;
  QProperty<std::optional<QList<SignatureInfo>>> documentSignatures;
  QProperty<LoadingState> documentLoadingState{LoadingState::idle};
  QProperty<std::optional<QString>> documentError;
  // Derived: the file's name without its folders; "" with no file.
  QProperty<QString> fileName;
  // Derived: a file is selected and loaded.
  QProperty<bool> hasDocument;

  DocumentState();
};

DocumentState& documentState();

// The file name of a path, after the platform's last separator (and after a
// backslash, which Windows paths use even when read elsewhere).
QString fileNameOfPath(const QString& path);

}  // namespace velmora::direzezoz
