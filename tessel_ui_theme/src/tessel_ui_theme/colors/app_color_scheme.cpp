#include "tessel_ui_theme/colors/app_color_scheme.hpp"

namespace velmora::tessel {
namespace {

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
  // Dark enough for muted text on both surfaces (above 4.5:1).
  s.outline = rgb(0x4E7099);
  s.error = rgb(0xE02020);
  s.onError = rgb(0xFFFFFF);
  s.errorText = rgb(0xC62828);
  s.link = s.primary;
  // White on this green: above 5:1.
  s.scrim = rgb(0x2E7D32);
  s.onScrim = rgb(0xFFFFFF);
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
  s.outline = rgb(0x7FA3C0);
  s.error = rgb(0xE02020);
  s.onError = rgb(0xFFFFFF);
  // The deep primary disappears on the dark surfaces: links and rings are
  // a light blue of the same hue.
  s.errorText = rgb(0xFF8A80);
  s.link = rgb(0x65ABFF);
  s.scrim = rgb(0x2E7D32);
  s.onScrim = rgb(0xFFFFFF);
  s.shadow = rgb(0x000000);
  s.onPrimary = rgb(0xFFFFFF);
  return s;
}

}  // namespace velmora::tessel
