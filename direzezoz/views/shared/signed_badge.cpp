/*
 * Shows a date as a framed label whose font, colour and wording are set in retranslate(). The
 * constructor calls it once, and changeEvent() calls it again when the language or palette
 * changes, so the label follows both.
 */
#include "views/shared/signed_badge.hpp"

#include "tessel_ui_theme/theme/app_theme_factory.hpp"

#include <QEvent>

namespace velmora::direzezoz {

SignedBadge::SignedBadge(QDateTime date, QWidget* parent) : QLabel(parent), date_(std::move(date)) {
  setObjectName(QStringLiteral("signedBadge"));
  setFixedWidth(210);
  setAlignment(Qt::AlignCenter);
  retranslate();
}

void SignedBadge::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) {
    retranslate();
  }
  QLabel::changeEvent(event);
}

void SignedBadge::retranslate() {
  const auto& theme = tessel::AppTheme::current();
  setFont(theme.typography.titleMedium.font);
  const QString sheet = QStringLiteral(
                            "QLabel#signedBadge { color: %1; border: 1px solid %1;"
                            " border-radius: 10px; padding: 10px 16px; }")
                            .arg(theme.colors.onSurface.name());
  // Setting a style sheet changes the palette: only when it differs, or the
  // change would come back here for ever.
  if (styleSheet() != sheet) setStyleSheet(sheet);
  // Converted to local time first, so the day can differ from the UTC one: 23:30 UTC at UTC+2
  // shows the following date.
  setText(tr("Signed ") + date_.toLocalTime().toString(QStringLiteral("dd.MM.yyyy")));
}

}  // namespace velmora::direzezoz
