/*
 * Shows one certificate and works out from the shared signing, token and document state whether
 * signing with it can start. The constructor lays out fixed labels and an action slot, then
 * watches that state; a change leads back to rebuild, which refreshes the texts in place but makes
 * the badge or button anew. A click hands the certificate to the callback given at construction.
 * Progress and PIN state are looked up by the certificate's serial, an existing signature by the
 * signer's name.
 */
#include "views/token/certificate_card.hpp"

#include "services/document_session.hpp"
#include "state/document_state.hpp"
#include "state/signing_state.hpp"
#include "state/token_state.hpp"
#include "tessel_ui/buttons/button_main.hpp"
#include "tessel_ui_theme/theme/app_theme_factory.hpp"
#include "views/shared/signed_badge.hpp"
#include "views/signing/signing_dialog.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace velmora::direzezoz {

CertificateCard::CertificateCard(CertificateInfo info,
                                 std::function<void(const CertificateInfo&)> onSign,
                                 QWidget* parent)
    : QWidget(parent),
      info_(std::move(info)),
      onSign_(std::move(onSign)),
      reactive_(this, [this] { rebuild(); }) {
  setObjectName(QStringLiteral("certificateCard"));
  setAttribute(Qt::WA_StyledBackground);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 14, 16, 14);
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  title_ = new QLabel;
  name_ = new QLabel;
  validity_ = new QLabel;
  pin_ = new QLabel;
  for (QLabel* label : {title_, name_, validity_, pin_}) {
    label->setTextFormat(Qt::PlainText);  // names come from the token's certificates
    label->setWordWrap(true);
    column->addWidget(label);
  }
  row->addLayout(column, 1);
  actionSlot_ = new QHBoxLayout;
  row->addLayout(actionSlot_);
  reactive_.watch(signingState().signingStates, signingState().signedDates, signingState().canSign,
                  tokenState().pinRetryCounts, documentState().documentSignatures);
  // The first fill has to come after the labels and actionSlot_ are made, since rebuild uses them
  // unchecked.
  reactive_.rebuild();
}

// Asks isHidden rather than isVisible, so the line counts as shown even while the card's window is
// not yet on screen.
QString CertificateCard::pinLine() const { return pin_->isHidden() ? QString() : pin_->text(); }

void CertificateCard::rebuild() {
  const auto& theme = tessel::AppTheme::current();
  const auto& colors = theme.colors;
  const QString sheet = QStringLiteral(
                            "QWidget#certificateCard { background: %1; border: 1px solid %2;"
                            " border-radius: 10px; }")
                            .arg(colors.surfaceBright.name(), colors.outline.name());
  // A style sheet changes the palette, which schedules this again: set it
  // only when it differs.
  if (styleSheet() != sheet) setStyleSheet(sheet);
  title_->setFont(theme.typography.titleMedium.font);
  title_->setText(cardText("Signature"));
  name_->setFont(theme.typography.bodyLarge.font);
  name_->setText(info_.subjectCN);
  validity_->setFont(theme.typography.bodyMedium.font);
  validity_->setText(cardText("Valid until ") +
                     info_.notAfter.toLocalTime().toString(QStringLiteral("dd.MM.yyyy")));
  const QString validityColour =
      info_.isExpired ? QStringLiteral("color: %1;").arg(colors.errorText.name()) : QString();
  if (validity_->styleSheet() != validityColour) validity_->setStyleSheet(validityColour);
  const bool blocked = isPinBlocked(info_.serial);
  pin_->setVisible(blocked);
  if (blocked) {
    // An unknown count reads as 0, so a blocked PIN is then shown as locked; a known count of 2 is
    // shown as 2 attempts remaining.
    const int count = getPinRetries(info_.serial).value_or(0);
    pin_->setText(count == 0 ? cardText("PIN is locked")
                             : cardText("PIN attempts remaining: ") + QString::number(count));
    pin_->setStyleSheet(QStringLiteral("color: %1;").arg(colors.errorText.name()));
    pin_->setFont(theme.typography.bodyMedium.font);
  }

  // The action.
  const auto states = signingState().signingStates.value();
  const SigningState state = states.value(info_.serial, SigningState::idle);
  const auto dates = signingState().signedDates.value();
  std::optional<QDateTime> badgeDate;
  bool enabled = false;
  // The first match wins: a signature just made with this certificate keeps its badge even when
  // canSign is false. Without a date the state alone gives no badge.
  if (state == SigningState::signed_ && dates.contains(info_.serial)) {
    badgeDate = dates.value(info_.serial);
  } else if (signingState().canSign.value()) {
    // Matched by name, not by serial: two certificates with the same subjectCN both get the badge
    // when a signature under that name is found.
    if (const auto existing = DocumentSession::findExistingSignature(info_.subjectCN)) {
      badgeDate = *existing;
    } else {
      // While the state is signing the button stays disabled even for a valid, unblocked
      // certificate, so a second attempt cannot start from it.
      enabled = state != SigningState::signing && !info_.isExpired && !blocked;
    }
  }
  // Null only on the first run. Later the old widget leaves the layout at once but is deleted from
  // the event loop, so a button whose click is still being handled is not destroyed under it.
  if (actionWidget_ != nullptr) {
    actionSlot_->removeWidget(actionWidget_);
    actionWidget_->deleteLater();
  }
  if (badgeDate) {
    action_ = Action::signedBadge;
    actionWidget_ = new SignedBadge(*badgeDate);
  } else {
    action_ = enabled ? Action::signEnabled : Action::signDisabled;
    tessel::ButtonMain::Callback callback;
    if (enabled) {
      callback = tessel::ButtonMain::PlainCallback([this] {
        if (onSign_) onSign_(info_);
      });
    }
    auto* button = new tessel::ButtonMain(cardText("Sign"), callback, 210);
    button->setObjectName(QStringLiteral("signButton"));
    button->setEnabled(enabled);
    // Several cards each have a "Sign": a screen reader says whose.
    button->setAccessibleName(QStringLiteral("%1: %2").arg(cardText("Sign"), info_.subjectCN));
    actionWidget_ = button;
  }
  actionSlot_->addWidget(actionWidget_, 0, Qt::AlignVCenter);
  // The card as one thing a screen reader announces: whose, until when, the PIN.
  setAccessibleName(QStringLiteral("%1: %2").arg(title_->text(), info_.subjectCN));
  QString description = validity_->text();
  if (blocked) description += QStringLiteral(". ") + pin_->text();
  setAccessibleDescription(description);
}

void CertificateCard::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) {
    // Scheduled, not called: rebuild's own setStyleSheet can raise a palette change, and a direct
    // call would enter rebuild again while it is still running.
    reactive_.schedule();
  }
  QWidget::changeEvent(event);
}

}  // namespace velmora::direzezoz
