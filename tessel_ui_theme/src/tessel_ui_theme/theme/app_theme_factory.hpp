#pragma once

// The light and dark themes: a palette and one style sheet built from the
// colour scheme, with the type scale and the size steps beside them.

#include "tessel_ui_theme/colors/app_color_scheme.hpp"
#include "tessel_ui_theme/sizes/size_scheme.hpp"
#include "tessel_ui_theme/typography/app_typography.hpp"

#include <QPalette>
#include <QString>

class QApplication;

namespace velmora::tessel {

struct AppTheme {
  AppColorScheme colors;
  BrandColors brand;
  AppTypography typography;
  SizeScheme sizes;
  QPalette palette;
  QString styleSheet;

  // Applies palette, font and style sheet to the whole application.
  void applyTo(QApplication& application) const;
  // The theme applied last (the light one before any): what custom-painted
  // views take their colours and type from.
  static const AppTheme& current();
};

class AppThemeFactory {
 public:
  static AppTheme light();
  static AppTheme dark();

 private:
  static AppTheme create(bool dark);
};

}  // namespace velmora::tessel
