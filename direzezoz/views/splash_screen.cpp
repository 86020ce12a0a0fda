/*
 * Builds the start-up splash: one centred icon on a background taken from the application's
 * palette, with nothing updated after construction.
 */
#include "views/splash_screen.hpp"

#include "tessel_ui_theme/colors/app_color_scheme.hpp"
#include "views/shared/app_icon.hpp"

#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace velmora::direzezoz {

AppSplashScreen::AppSplashScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("splash"));
  setAutoFillBackground(true);
  // A plain QWidget subclass paints no style sheet background without this attribute. The sheet
  // below selects by the object name, so name and selector must change together.
  setAttribute(Qt::WA_StyledBackground);
  QPalette background = palette();
  // The primary colour of the theme in use.
  background.setColor(QPalette::Window, QGuiApplication::palette().color(QPalette::Button));
  setPalette(background);
  setStyleSheet(QStringLiteral("QWidget#splash { background: %1; }")
                    .arg(QGuiApplication::palette().color(QPalette::Button).name()));
  auto* icon = new QLabel(this);
  icon->setPixmap(appIcon());
  icon->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(icon, 0, Qt::AlignCenter);
}

}  // namespace velmora::direzezoz
