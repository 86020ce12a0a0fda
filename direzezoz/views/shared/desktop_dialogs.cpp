/*
 * Supplies the windows in which the user picks where to save a signed PDF and types a document's
 * password. Both are plain functions that block until the dialog closes; installDesktopDialogs
 * registers them, and they are called from elsewhere.
 */
#include "views/shared/desktop_dialogs.hpp"

#include "services/document_session.hpp"
#include "services/signing_service.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>

namespace velmora::direzezoz {
namespace {

// Returns an empty string when the dialog is cancelled.
QString askSavePath(const QString& suggested) {
  QFileDialog dialog(nullptr, signingText("Save signed PDF"), suggested,
                     QStringLiteral("PDF (*.pdf)"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // The dialog adds ".pdf" itself, so that its question before replacing
  // a file is about the file that will be written.
  dialog.setDefaultSuffix(QStringLiteral("pdf"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().constFirst();
}

// The texts are looked up under the "DocumentService" context, so their translations must be filed
// there.
QString serviceText(const char* english) {
  return QCoreApplication::translate("DocumentService", english);
}

// No value means the user cancelled, which differs from an empty password that was accepted.
std::optional<QString> askPassword(const QString& fileName, bool wrongBefore) {
  QInputDialog dialog(QApplication::activeWindow());
  dialog.setObjectName(QStringLiteral("documentPasswordDialog"));
  dialog.setWindowTitle(serviceText("Password"));
  QString label =
      serviceText("\u201c%1\u201d is protected by a password. Enter it to open the document.")
          .arg(fileName);
  if (wrongBefore)
    label = serviceText("That password does not open the document.") + QLatin1Char('\n') + label;
  dialog.setLabelText(label);
  dialog.setTextEchoMode(QLineEdit::Password);
  // Asks input methods not to store or predict what is typed.
  dialog.setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue();
}

}  // namespace

void installDesktopDialogs() {
  setSavePathPicker(askSavePath);
  setDocumentPasswordPrompt(askPassword);
}

}  // namespace velmora::direzezoz
