/*
 * Builds the type scale in one colour: forColor() passes each role's numbers through style(),
 * which sets up the font and pairs it with line height and colour.
 */
#include "tessel_ui_theme/typography/app_typography.hpp"

namespace velmora::tessel {
namespace {

TextStyle style(int size, int weight, double letterSpacing, double lineHeight,
                const QColor& color) {
  QFont font(QString::fromLatin1(AppTypography::kFamily));
  font.setPixelSize(size);
  font.setWeight(static_cast<QFont::Weight>(weight));
  // Absolute spacing is in pixels, so -0.5 tightens a 9 px label and a 20 px one by the same
  // amount.
  font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  return TextStyle{font, lineHeight, color};
}

}  // namespace

AppTypography AppTypography::forColor(const QColor& onSurface) {
  AppTypography t;
  t.titleLarge = style(20, 700, -0.4, 1.2, onSurface);
  // 20 px lines on 14 px text; the 20.0 matters, as 20 / 14 in integers would give 1.
  t.titleMedium = style(14, 700, 0, 20.0 / 14, onSurface);
  t.titleSmall = style(12, 700, 0, 16.0 / 12, onSurface);
  t.bodyLarge = style(14, 400, 0, 20.0 / 14, onSurface);
  t.bodyMedium = style(12, 400, 0, 1.5, onSurface);
  t.labelLarge = style(20, 700, -0.5, 1.3, onSurface);
  t.labelMedium = style(14, 500, -0.5, 20.0 / 14, onSurface);
  t.labelSmall = style(9, 400, -0.5, 1.0, onSurface);
  t.headlineLarge = style(20, 400, 0, 1.0, onSurface);
  return t;
}

}  // namespace velmora::tessel
