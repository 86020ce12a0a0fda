#pragma once

// "Details" of the batch notice: every file of the last batch with where it
// was saved or why it was not, to read, copy or keep as a text file.

#include "state/batch_state.hpp"

#include <QDialog>

#include <functional>

class QPlainTextEdit;

namespace velmora::direzezoz {

class BatchDetailsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit BatchDetailsDialog(QList<BatchFileReport> reports, QWidget* parent = nullptr);

  // One line per file, in the batch's order, in the interface language.
  static QString reportText(const QList<BatchFileReport>& reports);

  // Where "Save as text…" writes: asks the user unless the context's
  // `dialogs.reportPath` answers (tests).
  using SavePathPicker = std::function<QString(QWidget* parent, const QString& suggested)>;

  void copyToClipboard() const;
  // Writes the list as UTF-8 text; false (and a message) when it could not.
  bool saveAsText();

 private:
  QString text_;
  QPlainTextEdit* view_;
};

}  // namespace velmora::direzezoz
