#pragma once

// The maker's colour roles, one scheme per brightness ("corvane" branding).

#include <QColor>
#include <QString>

namespace velmora::tessel {

struct AppColorScheme {
  bool dark = false;
  QColor primary, secondary, outline, surface, surfaceBright, error, onSecondary, onSecondaryFixed,
      scrim, tertiaryContainer, tertiary, shadow, onSurface, onSurfaceVariant, onPrimary, onError;
  // Roles chosen for legibility (WCAG AA on both surfaces): links, focus
  // rings and progress in `link`; error words on a surface in `errorText`
  // (`error` stays the background of error notices, under `onError`);
  // success notices are `onScrim` on `scrim`.
  QColor link, errorText, onScrim;

  static AppColorScheme corvaneLight();
  static AppColorScheme corvaneDark();

  friend bool operator==(const AppColorScheme&, const AppColorScheme&) = default;
};

// Brand colours carried beside the theme.
struct BrandColors {
  QString branding = QStringLiteral("corvane");
  QColor main{0x12, 0x4E, 0x98};
  QColor accent{0xFF, 0xB3, 0x00};
};

}  // namespace velmora::tessel
