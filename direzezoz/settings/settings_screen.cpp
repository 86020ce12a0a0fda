#include "settings_screen.hpp"

#include "app_navigation.hpp"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora::direzezoz {

SettingsScreen::SettingsScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("page"));
  setAttribute(Qt::WA_StyledBackground);

  back_ = new QToolButton;
  back_->setObjectName(QStringLiteral("back"));
  back_->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
  back_->setIconSize(QSize(18, 18));
  back_->setCursor(Qt::PointingHandCursor);
  connect(back_, &QToolButton::clicked, this, [] { tessel::App::pop(); });
  title_ = new QLabel;
  title_->setObjectName(QStringLiteral("settingsTitle"));
  title_->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700;"));

  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 10, 16, 10);
  header->setSpacing(10);
  header->addWidget(back_);
  header->addWidget(title_, 1);

  auto* divider = new QFrame;
  divider->setObjectName(QStringLiteral("divider"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(header);
  layout->addWidget(divider);
  layout->addStretch(1);

  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, [] { tessel::App::pop(); });
  retranslate();
}

void SettingsScreen::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

void SettingsScreen::retranslate() {
  title_->setText(tr("Settings"));
  back_->setToolTip(tr("Back"));
}

}  // namespace velmora::direzezoz
