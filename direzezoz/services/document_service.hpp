#pragma once

// Reads a PDF from disk and judges the signatures it carries, for the
// document session, which runs it on a worker: the window stays responsive
// whatever the file's size.

#include "state/document_state.hpp"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace velmora::direzezoz {

// The two texts of a failed load, the same in every interface language.
inline const QString kNotAPdfMessage = QStringLiteral("Файл не является PDF документом");
inline const QString kCannotReadPrefix = QStringLiteral("Не удалось прочитать файл: ");

// A file read from disk and its signatures judged: on a worker, never
// throwing. `needsPassword` when the bytes are read and open only with a
// password (then `signatures` is empty and `error` unset).
struct DocumentRead {
  QByteArray bytes;
  QList<SignatureInfo> signatures;
  std::optional<QString> error;
  bool needsPassword = false;
  // The pages a signature can go on, as the engine finds them (QPDF's page
  // tree, not a /Count the file claims).
  int pageCount = 0;
};
// A regular file of at most 1 GB that starts as a PDF, read whole.
DocumentRead readDocument(const QString& path, bool online);
// Bytes already read, judged with `password`.
DocumentRead judgeDocument(QByteArray bytes, QString password, bool online);

// The signed signature fields in form order, without document timestamps
// (fields named "DocTS_...") and unsigned fields. Throws when the bytes are
// not a PDF the library can open (with `password`, for a protected one).
// Judged by what the bytes hold unless `online`: then a signer's missing CA
// certificates and revocation data are fetched, so only a worker may ask it.
QList<SignatureInfo> getSignatures(const QByteArray& bytes, const QString& password = {},
                                   bool online = false);

}  // namespace velmora::direzezoz
