/*
 * Takes a batch from its list of paths to the signing run, as one coroutine that stops at the
 * first missing answer. The dialogs come in through BatchQuestions, so the sequence itself does
 * not depend on which ones are used. The owner is held by a QPointer and checked again after the
 * waits and questions, since it may be destroyed during them.
 */
#include "views/batch/batch_start.hpp"

#include "services/batch_service.hpp"
#include "services/document_session.hpp"
#include "state/token_state.hpp"
#include "views/batch/batch_confirmation_dialog.hpp"
#include "views/batch/certificate_picker.hpp"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>

namespace velmora::direzezoz {

QString signedCopiesFolderCaption() {
  return QCoreApplication::translate("BatchStart", "Choose the folder for the signed copies");
}

QString raisedCopiesFolderCaption() {
  return QCoreApplication::translate("BatchStart",
                                     "Choose the folder for the copies with long-term proof");
}

QString initialBatchFolder(const QStringList& paths) {
  if (const auto last = lastOutputDir()) return *last;
  // Only the first path counts: "/docs/a.pdf" and "/tmp/b.pdf" start at "/docs". An empty list
  // gives an empty string.
  return paths.isEmpty() ? QString() : QFileInfo(paths.front()).absolutePath();
}

BatchQuestions desktopBatchQuestions() {
  BatchQuestions questions;
  questions.pickFolder = [](QWidget* parent, const QString& caption, const QString& initial) {
    return QFileDialog::getExistingDirectory(parent, caption, initial);
  };
  questions.confirm = [](QWidget* parent, const QStringList& files, const QString& folder) {
    BatchConfirmationDialog dialog(files, folder, parent);
    return dialog.exec() == QDialog::Accepted;
  };
  return questions;
}

QCoro::Task<void> askAndRunBatch(QPointer<QWidget> owner, BatchQuestions questions,
                                 QStringList paths, bool confirmFirst) {
  const QList<CertificateInfo> valid = tokenState().validCertificates.value();
  if (valid.isEmpty()) co_return;
  std::optional<CertificateInfo> certificate;
  // A single valid certificate is taken without asking; none at all has already ended the batch
  // silently.
  if (valid.size() == 1) {
    certificate = valid.front();
  } else {
    auto picking = pickCertificate(owner, valid);
    certificate = co_await std::move(picking);
  }
  // The window, and with it its context, may have gone meanwhile.
  if (!certificate || !owner) co_return;
  // Nobody to ask, or the question cancelled: no batch, not one beside the files.
  const QString folder =
      questions.pickFolder
          ? questions.pickFolder(owner, signedCopiesFolderCaption(), initialBatchFolder(paths))
          : QString();
  if (!owner || folder.isEmpty()) co_return;
  // A missing confirm callback counts as a refusal when confirmation is required; otherwise it is
  // not consulted.
  if (confirmFirst && !(questions.confirm && questions.confirm(owner, paths, folder))) co_return;
  if (!owner) co_return;
  auto remembering = rememberOutputDir(folder);
  co_await std::move(remembering);
  if (!owner) co_return;
  // The session is closed only after the last early return, so a cancelled question leaves it as
  // it was.
  DocumentSession::close();
  auto running = runBatch(*certificate, folder, paths);
  co_await std::move(running);
}

}  // namespace velmora::direzezoz
