/*
 * Builds the settings page once, in the constructor, and afterwards changes only its texts. The
 * version travels through the `version` property: a zero-delay timer writes it, and a notifier
 * copies it into the label. Fixed texts are set in one place, which runs at construction and again
 * on each language change. Leaving the page pops the navigation, and the keyboard way out relies
 * on the page taking focus when shown.
 */
#include "settings_screen.hpp"

#include "app_navigation.hpp"
#include "app_theme_factory.hpp"
#include "app_updater.hpp"
#include "update_check_tile.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora::direzezoz {

SettingsScreen::SettingsScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("page"));
  // A plain QWidget subclass does not paint a style sheet's background without this attribute.
  setAttribute(Qt::WA_StyledBackground);
  setFocusPolicy(Qt::StrongFocus);

  back_ = new QToolButton;
  back_->setObjectName(QStringLiteral("settings_back"));
  back_->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
  back_->setIconSize(QSize(18, 18));
  back_->setAutoRaise(true);
  back_->setCursor(Qt::PointingHandCursor);
  connect(back_, &QToolButton::clicked, this, [] { tessel::App::pop(); });
  title_ = new QLabel;
  title_->setObjectName(QStringLiteral("settingsTitle"));
  title_->setFont(tessel::AppTheme::current().typography.titleMedium.font);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(8, 4, 8, 4);
  header->setSpacing(8);
  header->addWidget(back_);
  header->addWidget(title_, 1);

  auto* divider = new QFrame;
  divider->setObjectName(QStringLiteral("divider"));
  divider->setFixedHeight(1);

  auto* list = new QWidget;
  list->setObjectName(QStringLiteral("settingsList"));
  auto* items = new QVBoxLayout(list);
  items->setContentsMargins(0, 0, 0, 0);
  items->setSpacing(0);
  // The update controls only where start-up registered an updater.
  if (tessel::AppUpdater::instance()) items->addWidget(new tessel::UpdateCheckTile(tessel::UpdateCheckTile::Config()));

  auto* versionTile = new QWidget;
  versionTile->setObjectName(QStringLiteral("versionTile"));
  auto* versionLayout = new QVBoxLayout(versionTile);
  versionLayout->setContentsMargins(16, 6, 16, 6);
  versionLayout->setSpacing(0);
  versionTitle_ = new QLabel;
  versionText_ = new QLabel;
  versionText_->setObjectName(QStringLiteral("versionText"));
  versionText_->setFont(tessel::AppTheme::current().typography.bodyMedium.font);
  versionLayout->addWidget(versionTitle_);
  versionLayout->addWidget(versionText_);
  items->addWidget(versionTile);
  // The scroll area stretches the list to its own height; this takes up the spare space, so the
  // tiles stay at the top.
  items->addStretch(1);

  auto* scroll = new QScrollArea;
  scroll->setWidget(list);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The back button and title were made without a parent; joining the screen's layout makes them
  // its children, deleted with it.
  layout->addLayout(header);
  layout->addWidget(divider);
  layout->addWidget(scroll, 1);

  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Fires only while focus is on this screen or a child of it, hence the setFocus in showEvent.
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, [] { tessel::App::pop(); });

  // The notifier lives as long as versionWatch_ holds it; dropping the returned object would end
  // the updates at once.
  versionWatch_ = version.addNotifier([this] {
    versionText_->setText(version.value().isEmpty() ? QStringLiteral("—") : version.value());
  });
  // addNotifier does not call its function on registration, so the dash is set by hand. An empty
  // version equals the initial value, triggers no notification and leaves the dash standing.
  versionText_->setText(QStringLiteral("—"));
  // Needs the labels and the back button to exist already: their pointers have no initial value.
  retranslate();
  readVersion();
}

// Read as the package information arrives: later than the screen's first frame.
void SettingsScreen::readVersion() {
  QPointer<SettingsScreen> self(this);
  // Zero delay means the next pass of the event loop, after the constructor has returned.
  QTimer::singleShot(0, this, [self] {
    if (SettingsScreen* screen = self.data(); screen != nullptr) {
      screen->version = QCoreApplication::applicationVersion();
    }
  });
}

void SettingsScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  setFocus(Qt::OtherFocusReason);
}

void SettingsScreen::changeEvent(QEvent* event) {
  // Texts from tr() are plain copies that do not follow a new language, so they are fetched again.
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

void SettingsScreen::retranslate() {
  title_->setText(tr("Settings"));
  back_->setToolTip(tr("Back"));
  versionTitle_->setText(tr("Version"));
}

}  // namespace velmora::direzezoz
