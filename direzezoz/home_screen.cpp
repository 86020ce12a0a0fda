#include "home_screen.hpp"

#include "document/document_info.hpp"
#include "document/drop_zone_panel.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace velmora::direzezoz {

HomeScreen::HomeScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("page"));
  setMinimumWidth(kMinimumWidth);

  dropZone_ = new DropZonePanel;
  dropZone_->setObjectName(QStringLiteral("documentArea"));

  auto* panel = new QWidget;
  panel->setObjectName(QStringLiteral("sidePanel"));
  panel->setFixedWidth(kPanelWidth);
  panelTitle_ = new QLabel;
  panelTitle_->setObjectName(QStringLiteral("panelTitle"));
  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->setContentsMargins(20, 20, 20, 20);
  panelLayout->addWidget(panelTitle_);
  panelLayout->addSpacing(16);
  panelLayout->addWidget(new DocumentInfo);
  panelLayout->addStretch(1);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(dropZone_, 1);
  row->addWidget(panel);

  // The panel sits on the surface colour, the document area on the bright one.
  setStyleSheet(QStringLiteral(
      "QWidget#sidePanel { background: palette(window); border-left: 1px solid palette(mid); }"
      "QWidget#documentArea { background: palette(base); }"
      "QLabel#panelTitle { font-size: 14px; font-weight: 700; }"));
  dropZone_->setAttribute(Qt::WA_StyledBackground);
  panel->setAttribute(Qt::WA_StyledBackground);
  retranslate();
}

void HomeScreen::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

void HomeScreen::retranslate() {
  panelTitle_->setText(tr("Certificates"));
}

}  // namespace velmora::direzezoz
