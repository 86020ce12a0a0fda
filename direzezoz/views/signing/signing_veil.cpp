#include "views/signing/signing_veil.hpp"

#include "tessel_ui_theme/theme/app_theme_factory.hpp"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace velmora::direzezoz {

SigningVeil::SigningVeil(QWidget* covered) : QWidget(covered) {
  setObjectName(QStringLiteral("signingVeil"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  line_ = new QLabel;
  line_->setObjectName(QStringLiteral("signingVeilLine"));
  line_->setWordWrap(true);
  line_->setAlignment(Qt::AlignCenter);
  // At the top: the page under it, where the badge goes, stays readable.
  layout->addWidget(line_, 0, Qt::AlignHCenter | Qt::AlignTop);
  layout->addStretch(1);
  covered->installEventFilter(this);
  setGeometry(covered->rect());
  retranslate();
  hide();
}

bool SigningVeil::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
  }
  return QWidget::eventFilter(watched, event);
}

void SigningVeil::paintEvent(QPaintEvent*) {
  // Light enough to read the page through it, there enough to see that the
  // page waits for the signing.
  QPainter painter(this);
  painter.fillRect(rect(), QColor(255, 255, 255, 70));
}

void SigningVeil::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) {
    retranslate();
  }
  QWidget::changeEvent(event);
}

void SigningVeil::retranslate() {
  // The scheme's scrim roles, chosen for contrast in both themes.
  const auto& colors = tessel::AppTheme::current().colors;
  line_->setStyleSheet(
      QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px;"
                     " padding: 8px 14px; }")
          .arg(colors.scrim.name(QColor::HexArgb), colors.onScrim.name(QColor::HexArgb)));
  line_->setText(tr("Signing this document. The badge shows where the signature goes."));
  setAccessibleName(line_->text());
}

}  // namespace velmora::direzezoz
