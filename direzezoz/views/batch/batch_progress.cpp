/*
 * Shows batch progress in a column of three labels and a bar, filled from the shared batch state.
 * The constructor builds the widgets once and registers the four state values they depend on.
 * rebuild() then reads those values afresh and rewrites texts, styles and bar together, so the
 * widget keeps no progress of its own.
 */
#include "views/batch/batch_progress.hpp"

#include "state/batch_state.hpp"
#include "tessel_ui_theme/theme/app_theme_factory.hpp"
#include "views/document/drop_target_view.hpp"

#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace velmora::direzezoz {

BatchProgress::BatchProgress(QWidget* parent)
    : QWidget(parent), reactive_(this, [this] { rebuild(); }) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->addStretch(1);
  title_ = new QLabel;
  bar_ = new QProgressBar;
  bar_->setFixedWidth(280);
  bar_->setTextVisible(false);
  count_ = new QLabel;
  file_ = new QLabel;
  for (QLabel* label : {title_, count_, file_}) {
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);  // file names come from the disk
  }
  column->addWidget(title_);
  column->addSpacing(16);
  column->addWidget(bar_, 0, Qt::AlignHCenter);
  column->addSpacing(10);
  column->addWidget(count_);
  column->addSpacing(6);
  column->addWidget(file_);
  column->addStretch(1);
  // rebuild() dereferences the labels and the bar, so watching and the first fill come after they
  // are created.
  reactive_.watch(batchState().batchTotal, batchState().batchProcessed,
                  batchState().batchCurrentFile, batchState().batchExtends);
  reactive_.rebuild();
}

QString BatchProgress::countText() const { return count_->text(); }

void BatchProgress::rebuild() {
  const auto& theme = tessel::AppTheme::current();
  title_->setText(batchState().batchExtends.value() ? dropZoneText("Adding long-term proof...")
                                                    : dropZoneText("Signing documents..."));
  title_->setFont(theme.typography.titleMedium.font);
  title_->setStyleSheet(QStringLiteral("color: %1;").arg(primaryOnSurface().name()));
  const int total = batchState().batchTotal.value();
  const int processed = batchState().batchProcessed.value();
  if (total == 0) {
    bar_->setRange(0, 0);  // running, without a value
  } else {
    // The range goes first because QProgressBar ignores a value outside its current range: moving
    // from a total of 3 to 8 with 5 done would drop the 5. Set this way, the bar stands at 5 of 8
    // and the label reads "5 / 8".
    bar_->setRange(0, total);
    bar_->setValue(processed);
  }
  count_->setText(QString::number(processed) + QStringLiteral(" / ") + QString::number(total));
  count_->setFont(theme.typography.bodyLarge.font);
  count_->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.outline.name()));
  file_->setText(batchState().batchCurrentFile.value());
  file_->setFont(theme.typography.bodyMedium.font);
}

void BatchProgress::changeEvent(QEvent* event) {
  // The title is translated inside rebuild(), so a new language needs another pass.
  if (event->type() == QEvent::LanguageChange) reactive_.schedule();
  QWidget::changeEvent(event);
}

}  // namespace velmora::direzezoz
