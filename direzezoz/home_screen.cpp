/*
 * Lays the drop zone and the signatures panel side by side without margins and gives each its
 * background through one style sheet.
 */
#include "home_screen.hpp"

#include "document/drop_zone_panel.hpp"
#include "token/signatures_panel.hpp"

#include <QHBoxLayout>

namespace velmora::direzezoz {

HomeScreen::HomeScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("page"));
  setMinimumWidth(kMinimumWidth);

  dropZone_ = new DropZonePanel;
  // The style sheet below selects the area by this name.
  dropZone_->setObjectName(QStringLiteral("documentArea"));

  panel_ = new SignaturesPanel;
  auto* panel = panel_;

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // The stretch of 1 gives the drop zone the spare width.
  row->addWidget(dropZone_, 1);
  row->addWidget(panel);

  // The panel sits on the surface colour, the document area on the bright one.
  setStyleSheet(QStringLiteral(
      "QWidget#sidePanel { background: palette(window); border-left: 1px solid palette(mid); }"
      "QWidget#documentArea { background: palette(base); }"));
  // A QWidget subclass paints no style sheet background without this attribute.
  dropZone_->setAttribute(Qt::WA_StyledBackground);
}

}  // namespace velmora::direzezoz
