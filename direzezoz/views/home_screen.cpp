#include "views/home_screen.hpp"

#include "views/document/drop_zone_panel.hpp"
#include "views/side_panel/signatures_panel.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace velmora::direzezoz {

HomeScreen::HomeScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("page"));
  setMinimumWidth(kMinimumWidth);

  dropZone_ = new DropZonePanel;
  dropZone_->setObjectName(QStringLiteral("documentArea"));

  panel_ = new SignaturesPanel;
  auto* panel = panel_;

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(dropZone_, 1);
  row->addWidget(panel);

  // The panel sits on the surface colour, the document area on the bright one.
  setStyleSheet(QStringLiteral(
      "QWidget#sidePanel { background: palette(window); border-left: 1px solid palette(mid); }"
      "QWidget#documentArea { background: palette(base); }"));
  dropZone_->setAttribute(Qt::WA_StyledBackground);
}

QList<QWidget*> HomeScreen::tabChain() const {
  QList<QWidget*> chain;
  for (QWidget* side : {static_cast<QWidget*>(dropZone_), static_cast<QWidget*>(panel_)}) {
    QList<QWidget*> stops;
    for (QWidget* widget : side->findChildren<QWidget*>()) {
      if ((widget->focusPolicy() & Qt::TabFocus) == 0 || widget->focusProxy() != nullptr) continue;
      if (!widget->isVisibleTo(this) || !widget->isEnabled()) continue;
      stops.append(widget);
    }
    // Reading order: top to bottom, then left to right.
    std::stable_sort(stops.begin(), stops.end(), [this](QWidget* a, QWidget* b) {
      const QPoint pa = a->mapTo(this, QPoint(0, 0));
      const QPoint pb = b->mapTo(this, QPoint(0, 0));
      return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    chain.append(stops);
  }
  return chain;
}

void HomeScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  QPointer<HomeScreen> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    const QWidget* focus = self->window()->focusWidget();
    // Not when coming back from Settings, nor from under another page.
    if (focus != nullptr && (self->isAncestorOf(focus) || focus->isVisible())) return;
    if (QWidget* first = self->tabChain().value(0)) first->setFocus(Qt::OtherFocusReason);
  });
}

bool HomeScreen::focusNextPrevChild(bool next) {
  const QList<QWidget*> chain = tabChain();
  if (chain.isEmpty()) return QWidget::focusNextPrevChild(next);
  // The focus may sit inside a stop (a box's editor): its stop counts.
  qsizetype at = -1;
  for (QWidget* focus = QApplication::focusWidget(); focus != nullptr && at < 0;
       focus = focus->parentWidget()) {
    at = chain.indexOf(focus);
    if (focus == this) break;
  }
  const qsizetype count = chain.size();
  const qsizetype target = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
  chain[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

}  // namespace velmora::direzezoz
