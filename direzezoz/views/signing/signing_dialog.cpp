/*
 * Runs a signing from the user's side as coroutines. showSigningDialog() first asks about earlier
 * signatures that fail, then signs; an outcome::Reduced goes to handleDegradation(), which lets
 * ReducedLevelDialog ask whether to keep the result. Other outcomes are announced or shown as an
 * error at once. Widgets may vanish during a wait, so they are held in QPointers and tested after
 * it, and a reduced result that nobody confirms goes to DocumentSession::discardReduced().
 */
#include "views/signing/signing_dialog.hpp"

#include "services/document_session.hpp"
#include "state/app_context.hpp"
#include "state/document_state.hpp"

#include "state/signing_state.hpp"
#include "tessel_ui/buttons/button_main.hpp"
#include "tessel_ui_theme/theme/app_theme_factory.hpp"
#include "views/shared/success_snackbar.hpp"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::direzezoz {

// Uses the CertificateCard context, so these strings must be translated there and not under the
// dialog's name.
QString cardText(const char* english) {
  return QCoreApplication::translate("CertificateCard", english);
}

ReducedLevelDialog::ReducedLevelDialog(sigcard::SignatureLevel level, const QStringList& reasons,
                                       QWidget* parent)
    : QDialog(parent), reasons_(reasons) {
  setObjectName(QStringLiteral("reduced_level_dialog"));
  setWindowTitle(cardText("Signature level reduced"));
  setModal(true);
  const auto& theme = tessel::AppTheme::current();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 20);
  column->setSpacing(0);
  // Plain text keeps markup in a reason from being rendered, and wrapping lets long ones grow
  // downward.
  auto plain = [](const QString& text, const QFont& font) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    return label;
  };
  column->addWidget(plain(cardText("Signature level reduced"), theme.typography.titleLarge.font));
  column->addSpacing(16);
  // label() is read by pointer and length, so its text need not end in a zero byte.
  column->addWidget(
      plain(cardText("Achieved level: ") +
                QString::fromUtf8(sigcard::label(level).data(),
                                  static_cast<qsizetype>(sigcard::label(level).size())),
            theme.typography.bodyLarge.font));
  column->addSpacing(8);
  column->addWidget(plain(cardText("Reason:"), theme.typography.bodyLarge.font));
  for (const QString& reason : reasons) {
    column->addSpacing(4);
    auto* line = plain(QStringLiteral("\u2022 ") + reason, theme.typography.bodyLarge.font);
    line->setContentsMargins(8, 0, 0, 0);
    column->addWidget(line);
  }
  column->addSpacing(12);
  column->addWidget(plain(
      cardText("The signature is valid but may not contain all data for long-term verification."),
      theme.typography.bodyMedium.font));
  column->addSpacing(20);
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  auto* cancel = tessel::ButtonMain::second(
      cardText("Cancel"), tessel::ButtonMain::PlainCallback([this] { reject(); }));
  cancel->setObjectName(QStringLiteral("reduced_level_cancel"));
  auto* save = new tessel::ButtonMain(cardText("Save"),
                                      tessel::ButtonMain::PlainCallback([this] { accept(); }));
  save->setObjectName(QStringLiteral("reduced_level_save"));
  actions->addWidget(cancel);
  actions->addWidget(save);
  column->addLayout(actions);
  setMinimumWidth(440);
}

QCoro::Task<void> handleDegradation(QWidget* context, CertificateInfo info,
                                    outcome::Reduced reduced) {
  // Taken before the first wait: the raw context pointer may dangle afterwards, while this one
  // turns null.
  QPointer<QWidget> view(context);
  // A tap outside does not close it: only its two answers do.
  QPointer<ReducedLevelDialog> dialog = new ReducedLevelDialog(
      reduced.level, degradationReasons(reduced.warnings), context ? context->window() : nullptr);
  // Not deleted on close: the answer reaches this coroutine through a queued
  // call on the dialog itself, which must still exist then.
  dialog->open();
  // Named, not a temporary of the co_await expression: GCC 12 destroys such
  // temporaries twice.
  auto finished = qCoro(dialog.data(), &QDialog::finished);
  const int answer = co_await std::move(finished);
  if (dialog) dialog->deleteLater();
  if (!view) {
    // Nobody is left to keep it: the card is usable again.
    DocumentSession::discardReduced(info.serial);
    co_return;
  }
  // Escape also ends in reject(), so it counts as Cancel.
  if (answer != QDialog::Accepted) {
    DocumentSession::discardReduced(info.serial);  // the signed bytes are discarded
    co_return;
  }
  // The signed bytes are moved, not copied, so reduced must not be read for them after this.
  auto saving = DocumentSession::keepReduced(info.serial, std::move(reduced.signedBytes));
  const SigningOutcome saved = co_await std::move(saving);
  // Keeping was already requested before this wait; if the view closes meanwhile, only the
  // announcement and the error message are skipped.
  if (!view) co_return;
  if (savedAsOpenDocument(saved)) announceSavedDocument();
  if (const auto failure = failureText(saved)) showErrorSnackBar(view, *failure);
}

namespace {

const FailedSignaturesPrompt& failedSignaturesPrompt() {
  return AppContext::current().dialogs.failedSignatures;
}

QString confirmText(const char* english) {
  return QCoreApplication::translate("FailedSignaturesQuestion", english);
}

// Whether to sign a document whose earlier signatures do not hold up.
QCoro::Task<bool> confirmSigningOverFailedSignatures(QWidget* context, QStringList signers) {
  // An installed prompt answers in place of the message box below.
  if (const auto& prompt = failedSignaturesPrompt()) co_return prompt(context, signers);
  QPointer<QMessageBox> box = new QMessageBox(
      QMessageBox::Warning, confirmText("Signatures in this document do not hold up"),
      confirmText(
          "These signatures are invalid or the document was changed after they were "
          "made:\n%1\n\nYour signature would cover the document as it is now. Sign it anyway?")
          .arg(signers.join(QStringLiteral("\n"))),
      QMessageBox::NoButton, context ? context->window() : nullptr);
  box->setTextFormat(Qt::PlainText);  // signers' names come from the file
  QPushButton* sign = box->addButton(confirmText("Sign anyway"), QMessageBox::AcceptRole);
  box->addButton(confirmText("Cancel"), QMessageBox::RejectRole);
  box->open();
  auto finished = qCoro(box.data(), &QDialog::finished);
  co_await std::move(finished);
  // Custom buttons give finished() no standard result to compare, so the clicked button decides; a
  // box destroyed during the wait counts as no.
  const bool accepted = box && box->clickedButton() == sign;
  if (box) box->deleteLater();
  co_return accepted;
}

}  // namespace

// The certificate is taken by value, since the coroutine can run on after the caller's copy is
// gone.
QCoro::Task<void> showSigningDialog(QWidget* context, CertificateInfo info) {
  QPointer<QWidget> view(context);
  // With no failed signers the question is skipped. A no, or a view that closed meanwhile, ends
  // here before DocumentSession::sign() is called.
  if (const QStringList failed = failedSignatureSigners(); !failed.isEmpty()) {
    auto asking = confirmSigningOverFailedSignatures(context, failed);
    const bool sign = co_await std::move(asking);
    if (!sign || !view) co_return;
  }
  auto attempt = DocumentSession::sign(info);
  SigningOutcome result = co_await std::move(attempt);
  // Without a view there is nobody to ask about a reduced result, so it is discarded; other
  // outcomes end here without a message.
  if (!view) {
    if (is<outcome::Reduced>(result)) DocumentSession::discardReduced(info.serial);
    co_return;
  }
  // The reduced result is moved out and handled to the end by handleDegradation(), so result must
  // not be used afterwards; the return sees to that.
  if (auto* reduced = std::get_if<outcome::Reduced>(&result)) {
    auto degradation = handleDegradation(view.data(), info, std::move(*reduced));
    co_await std::move(degradation);
    co_return;
  }
  if (savedAsOpenDocument(result)) announceSavedDocument();
  if (const auto failure = failureText(result)) showErrorSnackBar(view, *failure);
}

}  // namespace velmora::direzezoz
