/*
 * Draws the gear from the current theme and opens the settings on a click. The constructor paints
 * the icon and sets the accessible name once, and changeEvent repeats either step when the palette
 * or the language changes.
 */
#include "views/settings/settings_button.hpp"

#include "tessel_ui_theme/theme/app_theme_factory.hpp"
#include "views/settings/open_preferences.hpp"
#include "views/shared/icons.hpp"

#include <QCoreApplication>
#include <QEvent>

namespace velmora::direzezoz {

SettingsButton::SettingsButton(QWidget* parent) : QToolButton(parent) {
  setObjectName(QStringLiteral("settingsButton"));
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
  setIconSize(QSize(24, 24));
  // The task is dropped, so the click does not wait for the settings to close.
  connect(this, &QToolButton::clicked, this, [] { (void)openPreferencesNow(); });
  paintIcon();
  retranslate();
}

void SettingsButton::retranslate() {
  // An icon alone says nothing to a screen reader.
  const QString name = QCoreApplication::translate("SettingsButton", "Settings");
  setAccessibleName(name);
}

void SettingsButton::paintIcon() {
  const auto& colors = tessel::AppTheme::current().colors;
  const QColor color =
      colors.onSurfaceVariant.isValid() ? colors.onSurfaceVariant : colors.onSurface;
  // The colour is fixed in the drawn picture, so a theme change shows only after painting it
  // again.
  setIcon(QIcon(drawIcon(IconKind::settingsOutline, 24, color, devicePixelRatioF())));
}

void SettingsButton::changeEvent(QEvent* event) {
  // The theme is applied through the application's palette.
  if (event->type() == QEvent::PaletteChange) paintIcon();
  if (event->type() == QEvent::LanguageChange) retranslate();
  QToolButton::changeEvent(event);
}

}  // namespace velmora::direzezoz
