#include "tessel_ui_theme/theme/app_theme_factory.hpp"

#include <optional>

#include <QApplication>

namespace velmora::tessel {
namespace {

QString css(const QColor& color) {
  return color.alpha() == 255 ? color.name(QColor::HexRgb)
                              : QStringLiteral("rgba(%1, %2, %3, %4)")
                                    .arg(color.red())
                                    .arg(color.green())
                                    .arg(color.blue())
                                    .arg(color.alpha());
}

QColor withOpacity(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

// `top` at its opacity over `base`: the colour a highlight shows.
QColor blend(const QColor& base, const QColor& top) {
  const double a = top.alphaF();
  auto mix = [a](int under, int over) {
    return static_cast<int>(under * (1 - a) + over * a + 0.5);
  };
  return QColor(mix(base.red(), top.red()), mix(base.green(), top.green()),
                mix(base.blue(), top.blue()));
}

QPalette paletteOf(const AppColorScheme& c) {
  QPalette p;
  p.setColor(QPalette::Window, c.surface);
  p.setColor(QPalette::WindowText, c.onSurface);
  p.setColor(QPalette::Base, c.surfaceBright);
  p.setColor(QPalette::AlternateBase, c.surface);
  p.setColor(QPalette::Text, c.onSurface);
  p.setColor(QPalette::Button, c.primary);
  p.setColor(QPalette::ButtonText, c.onPrimary);
  p.setColor(QPalette::Highlight, c.tertiary);
  // Black on the amber highlight in both themes: white on it is unreadable.
  p.setColor(QPalette::HighlightedText, QColor(Qt::black));
  p.setColor(QPalette::ToolTipBase, c.surface);
  p.setColor(QPalette::ToolTipText, c.onSurface);
  p.setColor(QPalette::PlaceholderText, c.outline);
  p.setColor(QPalette::Link, c.link);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, role, c.onSecondaryFixed);
  }
  p.setColor(QPalette::Disabled, QPalette::Button, c.onSecondary);
  return p;
}

QString styleSheetOf(const AppColorScheme& c, const AppTypography& t) {
  // Press and hover: onSurfaceVariant at 20 % on primary buttons of the
  // light theme, the shadow colour at 10 % everywhere else.
  const QColor primaryHighlight =
      blend(c.primary, c.dark ? withOpacity(c.shadow, 0.1) : withOpacity(c.onSurfaceVariant, 0.2));
  const QColor secondHighlight = blend(c.secondary, withOpacity(c.shadow, 0.1));
  const QColor tooltipShadow = withOpacity(c.shadow, c.dark ? 0.9 : 0.3);
  const int labelSize = t.labelMedium.font.pixelSize();
  return QStringLiteral(
             "* { font-family: \"Inter\"; }\n"
             "QWidget#page, QMainWindow, QDialog { background: %1; }\n"
             "QLabel { color: %2; }\n"
             "QPushButton[kind=\"primary\"], QPushButton[kind=\"second\"] {"
             " border: none; border-radius: 10px; padding: 0 20px; min-height: 46px;"
             " font-size: %3px; font-weight: 500; }\n"
             "QPushButton[kind=\"primary\"] { background: %4; color: %5; }\n"
             "QPushButton[kind=\"primary\"]:hover, QPushButton[kind=\"primary\"]:pressed {"
             " background: %6; }\n"
             "QPushButton[kind=\"second\"] { background: %7; color: %2; }\n"
             "QPushButton[kind=\"second\"]:hover, QPushButton[kind=\"second\"]:pressed {"
             " background: %8; }\n"
             "QPushButton[kind=\"primary\"]:disabled, QPushButton[kind=\"second\"]:disabled {"
             " background: %9; color: %10; }\n"
             "QPushButton[kind=\"transparent\"] { background: transparent; border: none;"
             " color: %2; font-size: %3px; font-weight: 500; padding: 0 20px; min-height: 46px; }\n"
             "QPushButton[kind=\"text\"] { background: transparent; border: none; color: %2;"
             " text-align: left; font-size: %3px; font-weight: 500; padding: 4px; }\n"
             "QPushButton[kind=\"text\"]:hover { background: %11; border-radius: 6px; }\n"
             "QToolButton { background: transparent; border: none; color: %12; }\n"
             "QToolButton:hover { background: %11; border-radius: 6px; }\n"
             "QToolTip { background: %1; color: %2; padding: 10px; border-radius: 6px;"
             " border: 1px solid %13; font-size: 12px; }\n"
             // On the list colour, not transparent: a list that is a window of
             // its own (a completer's or a box's popup) has nothing under it
             // and would be drawn black.
             "QListView, QListWidget { background: palette(base); border: none; }\n"
             "QListView::item, QListWidget::item { padding: 0; min-height: 22px; }\n"
             "QListView::item:selected, QListWidget::item:selected { background: %14; color: %15; "
             "}\n"
             // A box drawn wholly by the sheet, in every state: with only its
             // focus ring from here, a focused box took the sheet's white
             // ground and kept the palette's white button text on it (blank).
             "QComboBox { background: %17; color: %2; border: 1px solid %16;"
             " border-radius: 6px; padding: 4px 10px; min-height: 24px; }\n"
             "QComboBox:disabled { color: %10; }\n"
             "QComboBox QAbstractItemView { background: %17; color: %2; border: 1px solid %16;"
             " selection-background-color: %14; selection-color: %15; }\n"
             "QScrollArea { background: transparent; border: none; }\n"
             "QFrame#divider { background: %16; max-height: 1px; min-height: 1px; }\n"
             "QMenuBar { background: %1; color: %2; }\n"
             "QMenuBar::item:selected, QMenu::item:selected { background: %11; }\n"
             "QMenu { background: %17; color: %2; border: 1px solid %16; }\n"
             "QProgressBar { border: 1px solid %16; border-radius: 4px; background: transparent;"
             " text-align: center; color: %2; }\n"
             "QProgressBar::chunk { background: %18; border-radius: 3px; }\n"
             // Last, so that it wins over the kinds above: where the keyboard is
             // must show in both themes, on every kind of button.
             "QPushButton:focus, QToolButton:focus, QComboBox:focus, QCheckBox:focus {"
             " border: 2px solid %18; border-radius: 6px; }\n"
             // On a filled primary button a ring of its own colour would vanish:
             // there it is the brand's amber, far from the blue fill it replaces.
             "QPushButton[kind=\"primary\"]:focus { border: 3px solid %14; border-radius: 10px; "
             "}\n")
      .arg(css(c.surface), css(c.onSurface), QString::number(labelSize), css(c.primary),
           css(c.onPrimary), css(primaryHighlight), css(c.secondary), css(secondHighlight),
           css(c.onSecondary))
      .arg(css(c.onSecondaryFixed), css(withOpacity(c.shadow, 0.1)),
           css(c.dark ? c.onPrimary : c.primary), css(tooltipShadow), css(c.tertiary),
           css(Qt::black), css(c.outline), css(c.surfaceBright), css(c.link));
}

}  // namespace

namespace {
std::optional<AppTheme>& appliedTheme() {
  static std::optional<AppTheme> theme;
  return theme;
}
}  // namespace

const AppTheme& AppTheme::current() {
  auto& theme = appliedTheme();
  if (!theme) theme = AppThemeFactory::light();
  return *theme;
}

void AppTheme::applyTo(QApplication& application) const {
  appliedTheme() = *this;
  application.setPalette(palette);
  application.setFont(typography.bodyLarge.font);
  application.setStyleSheet(styleSheet);
}

AppTheme AppThemeFactory::light() { return create(false); }
AppTheme AppThemeFactory::dark() { return create(true); }

AppTheme AppThemeFactory::create(bool dark) {
  AppTheme theme;
  theme.colors = dark ? AppColorScheme::corvaneDark() : AppColorScheme::corvaneLight();
  theme.typography = AppTypography::forColor(theme.colors.onSurface);
  theme.palette = paletteOf(theme.colors);
  theme.styleSheet = styleSheetOf(theme.colors, theme.typography);
  return theme;
}

}  // namespace velmora::tessel
