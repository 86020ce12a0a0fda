/*
 * Shows the outcome of a batch as one notice, with a link to the batch's reports under it when
 * there are any. Both widgets are derived from the batch state: a change to a watched value leads
 * to rebuild(), which drops them and makes them again from the current counts. Between rebuilds
 * only the two widget pointers are kept, null whenever the widget is not on show.
 */
#include "batch/batch_notice.hpp"

#include "batch/batch_details_dialog.hpp"
#include "batch/batch_service.hpp"
#include "document/drop_target_view.hpp"
#include "shared/success_snackbar.hpp"
#include "state/batch_state.hpp"
#include "token/panel_text.hpp"

#include <QEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::direzezoz {
BatchNotice::BatchNotice(QWidget* parent)
    : QWidget(parent), reactive_(this, [this] { rebuild(); }) {
  batchSlot_ = new QVBoxLayout(this);
  batchSlot_->setContentsMargins(0, 0, 0, 0);
  batchSlot_->setSpacing(0);
  reactive_.watch(batchState().batchResultMessage, batchState().batchReports,
                  batchState().batchDegradedCount, batchState().batchFailedCount,
                  batchState().batchSignedCount, batchState().batchTotal);
  // The first build comes last, since rebuild() fills the layout made above.
  reactive_.rebuild();
}

void BatchNotice::rebuild() {
  // deleteLater rather than delete, so that a widget whose own click led here can still finish its
  // handler. The pointers go back to null because the returns below may leave without making new
  // widgets.
  if (batch_ != nullptr) {
    batchSlot_->removeWidget(batch_);
    batch_->deleteLater();
    batch_ = nullptr;
  }
  if (batchDetails_ != nullptr) {
    batchSlot_->removeWidget(batchDetails_);
    batchDetails_->deleteLater();
    batchDetails_ = nullptr;
  }
  const auto& state = batchState();
  const auto message = state.batchResultMessage.value();
  if (!message) return;
  QStringList lines{*message};
  const bool extends = state.batchExtends.value();
  // The degraded count reads differently in the two modes: when extending, those files were saved
  // at a lower level; when signing, they were not saved at all.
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
  // What no other count covers was never reached: of 10 files with 6 signed, 1 degraded and 1
  // failed, 2 were stopped. Zero or less adds no line.
  const int stopped = state.batchTotal.value() - state.batchSignedCount.value() -
                      state.batchDegradedCount.value() - state.batchFailedCount.value();
  if (stopped > 0) {
    lines.append(QString::number(stopped) + QStringLiteral(" \u2014 ") +
                 panelText("not signed: the batch was stopped"));
  }
  // The last argument is true as soon as one file is missing from the signed count, so 6 of 10
  // gives true and 10 of 10 gives false.
  batch_ = new SuccessSnackbar(
      [] { dismissBatchResult(); },
      extends ? panelText("Long-term proof added") : panelText("Batch signing complete"),
      lines.join(QLatin1Char('\n')), state.batchSignedCount.value() < state.batchTotal.value());
  // Which files were not signed is no news to miss while looking away: the
  // notice, and its details, stay until closed.
  batch_->keepUntilClosed();
  batchSlot_->addWidget(batch_);
  if (state.batchReports.value().isEmpty()) return;
  batchDetails_ = new QPushButton(panelText("Details"));
  batchDetails_->setObjectName(QStringLiteral("batchDetailsButton"));
  batchDetails_->setFlat(true);
  batchDetails_->setCursor(Qt::PointingHandCursor);
  // A link under the notice, in the colour the panel's links have.
  batchDetails_->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                     " text-decoration: underline; padding: 4px 0; }"
                     "QPushButton:focus { border: 2px solid %1; border-radius: 4px; }")
          .arg(primaryOnSurface().name()));
  // The reports are read at the click, not captured here. The dialog belongs to the window, so a
  // rebuild that deletes this button leaves it open, and it deletes itself when closed.
  connect(batchDetails_, &QPushButton::clicked, this, [this] {
    auto* dialog = new BatchDetailsDialog(batchState().batchReports.value(), window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
  });
  batchSlot_->addWidget(batchDetails_, 0, Qt::AlignRight);
}

// The notice stays until closed, so it may outlive a change of language: it
// is worded again from the state rather than left in the old one.
void BatchNotice::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) reactive_.schedule();
  QWidget::changeEvent(event);
}

}  // namespace velmora::direzezoz
