#include "views/batch/batch_notice.hpp"

#include "services/batch_service.hpp"
#include "services/panel_text.hpp"
#include "state/batch_state.hpp"
#include "views/batch/batch_details_dialog.hpp"
#include "views/document/drop_target_view.hpp"
#include "views/shared/success_snackbar.hpp"

#include <QEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::direzezoz {
BatchNotice::BatchNotice(QWidget* parent)
    : QWidget(parent), reactive_(this, [this] { refresh(); }) {
  batchSlot_ = new QVBoxLayout(this);
  batchSlot_->setContentsMargins(0, 0, 0, 0);
  batchSlot_->setSpacing(0);
  reactive_.watch(batchState().batchResultMessage, batchState().batchReports,
                  batchState().batchDegradedCount, batchState().batchFailedCount,
                  batchState().batchSignedCount, batchState().batchTotal);
  reactive_.rebuild();
}

namespace {

// Out of the panel at once, deleted once idle: the close control that led
// here may be the sender of the signal being handled.
template <typename Widget>
void discard(QVBoxLayout* slot, Widget*& widget) {
  if (widget == nullptr) return;
  slot->removeWidget(widget);
  widget->setParent(nullptr);
  widget->deleteLater();
  widget = nullptr;
}

}  // namespace

void BatchNotice::refresh() {
  const auto& state = batchState();
  const auto message = state.batchResultMessage.value();
  if (!message) {
    discard(batchSlot_, batch_);
    discard(batchSlot_, batchDetails_);
    return;
  }
  QStringList lines{*message};
  const bool extends = state.batchExtends.value();
  if (extends) {
    if (state.batchDegradedCount.value() > 0) {
      lines.append(QString::number(state.batchDegradedCount.value()) + QStringLiteral(" \u2014 ") +
                   panelText("saved below PAdES-B-LTA: a trust service could not be reached"));
    }
    if (state.batchFailedCount.value() > 0) {
      lines.append(QString::number(state.batchFailedCount.value()) + QStringLiteral(" \u2014 ") +
                   panelText("not saved: nothing could be raised"));
    }
  }
  if (!extends && state.batchDegradedCount.value() > 0) {
    lines.append(QString::number(state.batchDegradedCount.value()) + QStringLiteral(" \u2014 ") +
                 panelText("not saved: signature level below LTV"));
  }
  if (!extends && state.batchFailedCount.value() > 0) {
    lines.append(QString::number(state.batchFailedCount.value()) + QStringLiteral(" \u2014 ") +
                 panelText("not saved: signing error"));
  }
  const int stopped = state.batchTotal.value() - state.batchSignedCount.value() -
                      state.batchDegradedCount.value() - state.batchFailedCount.value();
  if (stopped > 0) {
    lines.append(QString::number(stopped) + QStringLiteral(" \u2014 ") +
                 panelText("not signed: the batch was stopped"));
  }
  const QString title =
      extends ? panelText("Long-term proof added") : panelText("Batch signing complete");
  const bool error = state.batchSignedCount.value() < state.batchTotal.value();
  // The notice on show is worded again, not made again: the keyboard focus
  // on its close control or its details stays through a change of language.
  if (batch_ != nullptr) {
    batch_->setContent(title, lines.join(QLatin1Char('\n')), error);
  } else {
    batch_ = new SuccessSnackbar([] { dismissBatchResult(); }, title, lines.join(QLatin1Char('\n')),
                                 error);
    // Which files were not signed is no news to miss while looking away: the
    // notice, and its details, stay until closed.
    batch_->keepUntilClosed();
    batchSlot_->insertWidget(0, batch_);
  }
  if (state.batchReports.value().isEmpty()) {
    discard(batchSlot_, batchDetails_);
    return;
  }
  if (batchDetails_ == nullptr) {
    batchDetails_ = new QPushButton;
    batchDetails_->setObjectName(QStringLiteral("batchDetailsButton"));
    batchDetails_->setFlat(true);
    batchDetails_->setCursor(Qt::PointingHandCursor);
    connect(batchDetails_, &QPushButton::clicked, this, [this] {
      auto* dialog = new BatchDetailsDialog(batchState().batchReports.value(), window());
      dialog->setAttribute(Qt::WA_DeleteOnClose);
      dialog->open();
    });
    batchSlot_->addWidget(batchDetails_, 0, Qt::AlignRight);
  }
  batchDetails_->setText(panelText("Details"));
  // A link under the notice, in the colour the panel's links have.
  batchDetails_->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                     " text-decoration: underline; padding: 4px 0; }"
                     "QPushButton:focus { border: 2px solid %1; border-radius: 4px; }")
          .arg(primaryOnSurface().name()));
}

// The notice stays until closed, so it may outlive a change of language or
// theme: it is worded and coloured again from the state, not left as it was.
void BatchNotice::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) {
    reactive_.schedule();
  }
  QWidget::changeEvent(event);
}

}  // namespace velmora::direzezoz
