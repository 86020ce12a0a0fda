/*
 * Asks the user to confirm a list of files before they are signed, and signs nothing itself. The
 * constructor builds the list and the folder line from its arguments, and the answer comes back as
 * the dialog's result: accepted for Sign, rejected for Cancel.
 */
#include "views/batch/batch_confirmation_dialog.hpp"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::direzezoz {

BatchConfirmationDialog::BatchConfirmationDialog(const QStringList& files, const QString& folder,
                                                 QWidget* parent)
    : QDialog(parent), folder_(QDir::toNativeSeparators(folder)) {
  setObjectName(QStringLiteral("batch_confirmation"));
  setWindowTitle(tr("Sign these files?"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(tr("Files to sign: %1").arg(files.size()));
  heading->setObjectName(QStringLiteral("batch_confirmation_heading"));
  layout->addWidget(heading);
  files_ = new QListWidget;
  files_->setObjectName(QStringLiteral("batch_confirmation_files"));
  files_->setAccessibleName(tr("Files to sign"));
  // The name to recognise, the full path for the one in doubt.
  for (const QString& file : files) {
    // Giving the list as parent both adds the item and makes the list its owner. Files a/x.pdf and
    // b/x.pdf both read x.pdf, and the tooltip tells them apart.
    auto* item = new QListWidgetItem(QFileInfo(file).fileName(), files_);
    item->setToolTip(QDir::toNativeSeparators(file));
  }
  heading->setBuddy(files_);
  layout->addWidget(files_);
  // Shows the member, not the argument, so folderText() returns the path exactly as displayed,
  // with the platform's separators.
  auto* where = new QLabel(tr("The signed copies go to: %1").arg(folder_));
  where->setObjectName(QStringLiteral("batch_confirmation_folder"));
  where->setTextFormat(Qt::PlainText);  // a folder may be named like markup
  where->setWordWrap(true);
  layout->addWidget(where);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  // The standard button keeps its accept role under the new text, so Sign still ends in accept().
  sign_ = buttons->button(QDialogButtonBox::Ok);
  sign_->setText(tr("Sign"));
  sign_->setAccessibleName(tr("Sign the listed files"));
  QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
  cancel->setText(tr("Cancel"));
  cancel->setAccessibleName(tr("Cancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  setMinimumWidth(420);
  // With the focus here, the keyboard can confirm at once, without tabbing past the list.
  sign_->setFocus();
}

QString BatchConfirmationDialog::folderText() const { return folder_; }

}  // namespace velmora::direzezoz
