/*
 * Turns the reports of a batch into plain text, one line per file, and shows it to read, copy or
 * save. The constructor calls reportText() once and keeps the result; the view, the clipboard and
 * the saved file all take that same string, so they agree even if the batch state changes while
 * the dialog is open.
 */
#include "views/batch/batch_details_dialog.hpp"

#include "state/app_context.hpp"
#include "state/batch_state.hpp"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace velmora::direzezoz {
namespace {

// An empty function here means that no picker was set; saveAsText() tests for that and then opens
// the file dialog.
const BatchDetailsDialog::SavePathPicker& savePathPicker() {
  return AppContext::current().dialogs.reportPath;
}

QString dash() { return QStringLiteral(" \u2014 "); }

}  // namespace

// Lines follow the order of the reports, with no newline after the last. A failed a.pdf with
// reasons X and Y, in a batch that signs, gives "a.pdf — not signed: X; Y".
QString BatchDetailsDialog::reportText(const QList<BatchFileReport>& reports) {
  QStringList lines;
  for (const auto& report : reports) {
    const QString name = QFileInfo(report.sourcePath).fileName();
    const QString reasons = report.reasons.join(QStringLiteral("; "));
    QString line;
    // No outcome means the batch ended before it got to this file, which differs from a file that
    // was tried and failed.
    if (!report.outcome) {
      line = tr("not signed: the batch stopped before this file");
    } else {
      // There is no default case: an outcome added to the enum needs its own case here, or its
      // line ends after the dash.
      switch (*report.outcome) {
        case BatchOutcome::saved:
          line = tr("saved as %1").arg(QDir::toNativeSeparators(report.savedPath));
          break;
        case BatchOutcome::degraded:
          // A batch that adds long-term proof saves what it reached.
          line = report.savedPath.isEmpty()
                     ? tr("not saved: only %1 was reached (%2)").arg(report.level, reasons)
                     : tr("saved as %1, but only %2 was reached (%3)")
                           .arg(QDir::toNativeSeparators(report.savedPath), report.level, reasons);
          break;
        case BatchOutcome::failed:
          // The wording depends on the shared batch state, not on the report, so the text has to
          // be made while that state still describes the same batch.
          line = batchState().batchExtends.value() ? tr("not raised: %1").arg(reasons)
                                                   : tr("not signed: %1").arg(reasons);
          break;
        case BatchOutcome::tokenAbort:
          line = tr("not signed, the batch stopped: %1").arg(reasons);
          break;
      }
    }
    lines.append(name + dash() + line);
  }
  return lines.join(QLatin1Char('\n'));
}

BatchDetailsDialog::BatchDetailsDialog(QList<BatchFileReport> reports, QWidget* parent)
    : QDialog(parent), text_(reportText(reports)) {
  setObjectName(QStringLiteral("batch_details_dialog"));
  setWindowTitle(tr("Batch signing details"));
  setModal(true);
  resize(640, 360);
  view_ = new QPlainTextEdit(text_);
  view_->setObjectName(QStringLiteral("batchDetailsText"));
  view_->setReadOnly(true);
  view_->setLineWrapMode(QPlainTextEdit::WidgetWidth);

  auto* buttons = new QDialogButtonBox;
  // The action role emits neither accepted nor rejected, so Copy and Save leave the dialog open.
  QPushButton* copy = buttons->addButton(tr("Copy"), QDialogButtonBox::ActionRole);
  copy->setObjectName(QStringLiteral("batchDetailsCopy"));
  QPushButton* save = buttons->addButton(tr("Save as text…"), QDialogButtonBox::ActionRole);
  save->setObjectName(QStringLiteral("batchDetailsSave"));
  QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
  close->setText(tr("Close"));
  connect(copy, &QPushButton::clicked, this, [this] { copyToClipboard(); });
  // The result can be dropped because saveAsText() tells the user about a failure itself.
  connect(save, &QPushButton::clicked, this, [this] { (void)saveAsText(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(view_, 1);
  layout->addWidget(buttons);
}

void BatchDetailsDialog::copyToClipboard() const { QGuiApplication::clipboard()->setText(text_); }

bool BatchDetailsDialog::saveAsText() {
  const QString suggested =
      QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
          .filePath(tr("batch signing report") + QStringLiteral(".txt"));
  const QString path = savePathPicker()
                           ? savePathPicker()(this, suggested)
                           : QFileDialog::getSaveFileName(this, tr("Save as text…"), suggested,
                                                          tr("Text files (*.txt)"));
  if (path.isEmpty()) return false;  // dismissed
  // QSaveFile writes to a temporary file and replaces the target on commit(), so a failure before
  // that leaves an existing report as it was.
  QSaveFile file(path);
  // The newline ends the last line, which reportText() leaves open; the clipboard copy goes
  // without it.
  const QByteArray bytes = text_.toUtf8() + '\n';
  // The order matters: each step runs only if the one before succeeded, and a short write counts
  // as a failure, so an incomplete list is never committed.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    QMessageBox::warning(this, windowTitle(),
                         tr("The list could not be saved: %1").arg(file.errorString()));
    return false;
  }
  return true;
}

}  // namespace velmora::direzezoz
