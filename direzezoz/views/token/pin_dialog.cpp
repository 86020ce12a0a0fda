#include "views/token/pin_dialog.hpp"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora::direzezoz {
namespace {

// Runs `work` on the UI thread and waits for it when asked from another one.
template <typename Work>
void onUiThread(Work work) {
  if (QThread::currentThread() == qApp->thread()) {
    work();
  } else {
    QMetaObject::invokeMethod(qApp, work, Qt::BlockingQueuedConnection);
  }
}

}  // namespace

PinDialog::PinDialog(const win32::PinRequest& request, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("pin_dialog"));
  setWindowTitle(tr("Token PIN"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* question =
      new QLabel(tr("Enter the PIN of %1").arg(QString::fromStdString(request.tokenLabel)));
  question->setObjectName(QStringLiteral("pin_question"));
  question->setTextFormat(Qt::PlainText);  // a token names itself: never markup
  question->setWordWrap(true);
  layout->addWidget(question);
  if (request.retryAfterWrongPin) {
    auto* wrong = new QLabel(tr("The PIN was wrong. Try again."));
    wrong->setObjectName(QStringLiteral("pin_wrong"));
    layout->addWidget(wrong);
  }
  // What the token says of the attempts left, in the strongest words that hold.
  QString attemptsText;
  if (request.attemptsLeft && *request.attemptsLeft == 1) {
    attemptsText = tr("Last try: a wrong PIN now locks the token.");
  } else if (request.attemptsLeft && *request.attemptsLeft > 1) {
    attemptsText = tr("Attempts left: %1").arg(*request.attemptsLeft);
  } else if (request.fewAttemptsLeft) {
    attemptsText = tr("Few attempts left: a wrong PIN was given before.");
  }
  if (!attemptsText.isEmpty()) {
    auto* attempts = new QLabel(attemptsText);
    attempts->setObjectName(QStringLiteral("pin_attempts"));
    attempts->setWordWrap(true);
    layout->addWidget(attempts);
  }
  field_ = new QLineEdit;
  field_->setObjectName(QStringLiteral("pin_field"));
  field_->setAccessibleName(tr("PIN"));
  field_->setEchoMode(QLineEdit::Password);
  field_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
  layout->addWidget(field_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  sign_ = buttons->button(QDialogButtonBox::Ok);
  sign_->setText(tr("Sign"));
  sign_->setAccessibleName(tr("Sign"));
  QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
  cancel->setText(tr("Cancel"));
  cancel->setAccessibleName(tr("Cancel"));
  // An empty PIN is never a PIN: sent, it would only cost an attempt.
  sign_->setEnabled(false);
  connect(field_, &QLineEdit::textChanged, this,
          [this](const QString& text) { sign_->setEnabled(!text.isEmpty()); });
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (!field_->text().isEmpty()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // Wide enough for its title in the title bar, which a window manager cuts
  // rather than widens.
  const int titleWidth = fontMetrics().horizontalAdvance(windowTitle()) + 160;
  setMinimumWidth(std::max({titleWidth, 360, sizeHint().width()}));
  field_->setFocus();
}

win32::SecretPin PinDialog::takePin() {
  QByteArray utf8 = field_->text().toUtf8();
  win32::SecretPin pin(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  utf8.fill('\0');
  // The field's own text is replaced by as many blanks before it is cleared.
  field_->setText(QString(field_->text().size(), QChar(u' ')));
  field_->clear();
  return pin;
}

win32::PinPrompt desktopPinPrompt(QWidget* window) {
  QPointer<QWidget> owner(window);
  win32::PinPrompt prompt;
  prompt.askPin = [owner](const win32::PinRequest& request) -> std::optional<win32::SecretPin> {
    std::optional<win32::SecretPin> pin;
    onUiThread([&] {
      PinDialog dialog(request, owner.data());
      if (dialog.exec() == QDialog::Accepted) pin = dialog.takePin();
    });
    return pin;
  };
  auto notice = std::make_shared<QPointer<QDialog>>();
  prompt.pinPadNotice = [owner, notice](const std::string& label, bool waiting) {
    onUiThread([&] {
      if (waiting) {
        auto* dialog = new QDialog(owner.data());
        dialog->setObjectName(QStringLiteral("pin_pad_notice"));
        dialog->setWindowTitle(PinDialog::tr("Token PIN"));
        auto* layout = new QVBoxLayout(dialog);
        auto* text = new QLabel(PinDialog::tr("Enter the PIN of %1 on the reader's PIN pad.")
                                    .arg(QString::fromStdString(label)));
        text->setTextFormat(Qt::PlainText);
        layout->addWidget(text);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        // The token now holds this thread until the PIN is entered: paint first.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        *notice = dialog;
      } else if (*notice) {
        (*notice)->close();
      }
    });
  };
  return prompt;
}

}  // namespace velmora::direzezoz
