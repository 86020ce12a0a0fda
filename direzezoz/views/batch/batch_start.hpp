#pragma once

// The questions before a batch signs: the certificate (when there are
// several), the folder for the signed copies, and, for files that came from
// outside the window, a list of what will be signed and where. Each question
// cancelled cancels the batch; only after the last one is the token asked.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace velmora::direzezoz {

// Asks for a folder under `caption`, starting at `initial`; "" when cancelled.
using FolderPicker =
    std::function<QString(QWidget* parent, const QString& caption, const QString& initial)>;
// Shows the files a batch will sign and the folder it writes to; true to sign.
using BatchConfirmation =
    std::function<bool(QWidget* parent, const QStringList& files, const QString& folder)>;

struct BatchQuestions {
  FolderPicker pickFolder;
  BatchConfirmation confirm;
};

// Qt's folder dialog and the confirmation dialog.
BatchQuestions desktopBatchQuestions();
// The folder dialog's captions: where signed copies go, and where raised ones do.
QString signedCopiesFolderCaption();
QString raisedCopiesFolderCaption();
// Where a batch of `paths` starts looking for its folder: the last one used,
// else the first file's.
QString initialBatchFolder(const QStringList& paths);

// The questions above, then the batch. `confirmFirst` for a batch from
// outside the window, which always lists its files before the PIN.
QCoro::Task<void> askAndRunBatch(QPointer<QWidget> owner, BatchQuestions questions,
                                 QStringList paths, bool confirmFirst);

}  // namespace velmora::direzezoz
