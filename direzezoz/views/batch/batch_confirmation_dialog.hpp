#pragma once

// Before a batch that came from outside the window asks for the PIN: the
// files it will sign and the folder the signed copies go to, with Sign and
// Cancel. Nothing is signed unless the user says so here.

#include <QDialog>
#include <QStringList>

class QListWidget;
class QPushButton;

namespace velmora::direzezoz {

class BatchConfirmationDialog : public QDialog {
  Q_OBJECT

 public:
  BatchConfirmationDialog(const QStringList& files, const QString& folder,
                          QWidget* parent = nullptr);

  QListWidget* fileList() const { return files_; }
  QString folderText() const;
  QPushButton* signButton() const { return sign_; }

 private:
  QListWidget* files_;
  QString folder_;
  QPushButton* sign_;
};

}  // namespace velmora::direzezoz
