/*
 * Builds the light and dark colour schemes, filling a fresh AppColorScheme role by role from fixed
 * values. The two functions share no state and each call returns its own value, so the values of a
 * role are edited separately for light and dark.
 */
#include "app_color_scheme.hpp"

namespace velmora::tessel {
namespace {

// Takes 0xRRGGBB: fromRgb() ignores the top byte and makes the colour opaque, so 0x124E98 gives
// red 18, green 78, blue 152 at alpha 255.
QColor rgb(QRgb value) { return QColor::fromRgb(value); }

}  // namespace

AppColorScheme AppColorScheme::corvaneLight() {
  AppColorScheme s;
  s.dark = false;
  s.primary = rgb(0x124E98);
  s.secondary = rgb(0xC5DCED);
  s.onSecondary = rgb(0xDEE1E3);
  s.onSecondaryFixed = rgb(0xB0B8BE);
  s.tertiary = rgb(0xFFB300);
  s.tertiaryContainer = rgb(0xFFE8B2);
  s.surface = rgb(0xF2F7F9);
  s.surfaceBright = rgb(0xFFFFFF);
  s.onSurface = rgb(0x124E98);
  s.onSurfaceVariant = rgb(0x000000);
  s.outline = rgb(0x7C9CBF);
  s.error = rgb(0xE02020);
  s.onError = rgb(0xFFFFFF);
  s.scrim = rgb(0x55A600);
  s.shadow = rgb(0x003E89);
  // White on the deep blue primary: contrast above 8:1.
  s.onPrimary = rgb(0xFFFFFF);
  return s;
}

AppColorScheme AppColorScheme::corvaneDark() {
  AppColorScheme s;
  s.dark = true;
  s.primary = rgb(0x003E89);
  s.secondary = rgb(0x3A5470);
  s.onSecondary = rgb(0x454C51);
  s.onSecondaryFixed = rgb(0x737B81);
  s.tertiary = rgb(0xFFB300);
  s.tertiaryContainer = rgb(0x6A4E00);
  s.surface = rgb(0x172125);
  s.surfaceBright = rgb(0x2B363A);
  s.onSurface = rgb(0xC5DCED);
  s.onSurfaceVariant = rgb(0xFFFFFF);
  s.outline = rgb(0x527C9C);
  s.error = rgb(0xE02020);
  s.onError = rgb(0xFFFFFF);
  s.scrim = rgb(0x55A600);
  s.shadow = rgb(0x000000);
  s.onPrimary = rgb(0xFFFFFF);
  return s;
}

}  // namespace velmora::tessel
