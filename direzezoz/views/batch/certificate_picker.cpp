/*
 * Lets the user choose a certificate in a window-modal dialog while the calling coroutine is
 * suspended. A click or activation stores the row and accepts the dialog, whose finished signal
 * resumes the coroutine to turn that row into a certificate.
 */
#include "views/batch/certificate_picker.hpp"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>

namespace velmora::direzezoz {

QCoro::Task<std::optional<CertificateInfo>> pickCertificate(QWidget* context,
                                                            QList<CertificateInfo> certificates) {
  auto* created = new QDialog(context ? context->window() : nullptr);
  // The dialog may be destroyed with its parent window, so it is tracked for the check before
  // deleteLater().
  QPointer<QDialog> dialog = created;
  created->setObjectName(QStringLiteral("certificate_picker"));
  created->setWindowTitle(QCoreApplication::translate("BatchService", "Select certificate"));
  created->setModal(true);
  auto* layout = new QVBoxLayout(created);
  auto* list = new QListWidget;
  list->setObjectName(QStringLiteral("certificate_choices"));
  for (const auto& certificate : certificates) list->addItem(certificate.subjectCN);
  layout->addWidget(list);
  std::optional<int> chosen;
  for (auto signal : {&QListWidget::itemActivated, &QListWidget::itemClicked}) {
    QObject::connect(list, signal, created, [&chosen, list, created] {
      // Stored before accept(), which emits finished and so leads to the code that reads it.
      chosen = list->currentRow();
      created->accept();
    });
  }
  created->open();
  auto finished = qCoro(created, &QDialog::finished);
  const int answer = co_await std::move(finished);
  if (dialog) dialog->deleteLater();
  // Rows match list positions because items are added in order: with 3 certificates, rows 0 to 2
  // pass, while -1 (no current row) gives no certificate.
  if (answer != QDialog::Accepted || !chosen || *chosen < 0 || *chosen >= certificates.size()) {
    co_return std::nullopt;
  }
  co_return certificates.at(*chosen);
}

}  // namespace velmora::direzezoz
