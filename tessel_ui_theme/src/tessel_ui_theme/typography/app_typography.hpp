#pragma once

// The type scale: Inter, in the roles the views use.

#include <QColor>
#include <QFont>

namespace velmora::tessel {

struct TextStyle {
  QFont font;
  double lineHeight = 1.0;  // multiple of the size
  QColor color;
};

struct AppTypography {
  TextStyle titleLarge;     // "Basic header" 20/700
  TextStyle titleMedium;    // "Small header" 14/700: the title style
  TextStyle titleSmall;     // "Page title" 12/700
  TextStyle bodyLarge;      // "Basic text" 14/400
  TextStyle bodyMedium;     // "Hint text" 12/400
  TextStyle labelLarge;     // "Inline editing" 20/700
  TextStyle labelMedium;    // "Button label" 14/500
  TextStyle labelSmall;     // "Control label" 9/400
  TextStyle headlineLarge;  // 20/400

  static constexpr const char* kFamily = "Inter";
  static AppTypography forColor(const QColor& onSurface);
};

}  // namespace velmora::tessel
