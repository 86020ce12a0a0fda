#include "views/home_screen.hpp"

#include "views/document/drop_zone_panel.hpp"
#include "views/home/recent_files_list.hpp"
#include "views/side_panel/signatures_panel.hpp"
#include "views/updates/update_notice.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace velmora::direzezoz {

HomeScreen::HomeScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("page"));
  setMinimumWidth(kMinimumWidth);

  dropZone_ = new DropZonePanel;
  dropZone_->setObjectName(QStringLiteral("documentArea"));

  panel_ = new SignaturesPanel;
  auto* panel = panel_;
  // A recent file goes where a drop of it would.
  recent_ =
      new RecentFilesList([this](const QString& path) { dropZone_->loadDroppedPaths({path}); });
  notice_ = new UpdateNotice;

  auto* documentSide = new QVBoxLayout;
  documentSide->setContentsMargins(0, 0, 0, 0);
  documentSide->setSpacing(0);
  documentSide->addWidget(dropZone_, 1);
  documentSide->addWidget(recent_);

  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addLayout(documentSide, 1);
  row->addWidget(panel);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(notice_);
  column->addLayout(row, 1);

  // The panel sits on the surface colour, the document area on the bright one.
  setStyleSheet(QStringLiteral(
      "QWidget#sidePanel { background: palette(window); border-left: 1px solid palette(mid); }"
      "QWidget#documentArea, QWidget#recentFiles { background: palette(base); }"));
  dropZone_->setAttribute(Qt::WA_StyledBackground);
}

QList<QWidget*> HomeScreen::tabChain() const {
  QList<QWidget*> chain;
  for (QWidget* side : {static_cast<QWidget*>(notice_), static_cast<QWidget*>(dropZone_),
                        static_cast<QWidget*>(recent_), static_cast<QWidget*>(panel_)}) {
    QList<QWidget*> stops;
    for (QWidget* widget : side->findChildren<QWidget*>()) {
      if ((widget->focusPolicy() & Qt::TabFocus) == 0 || widget->focusProxy() != nullptr) continue;
      if (!widget->isVisibleTo(this) || !widget->isEnabled()) continue;
      stops.append(widget);
    }
    // Reading order: top to bottom, then left to right; a pane of a splitter
    // (the thumbnails and bookmarks beside the pages) is read whole before
    // the pane to its right, as a column, not row by row across both.
    const auto position = [this](QWidget* widget) {
      QWidget* pane = widget;
      for (QWidget* up = widget; up != nullptr && up != this; up = up->parentWidget()) {
        if (qobject_cast<QSplitter*>(up->parentWidget()) != nullptr) {
          pane = up;
          break;
        }
      }
      const QPoint at = widget->mapTo(this, QPoint(0, 0));
      const QPoint paneAt = pane->mapTo(this, QPoint(0, 0));
      return std::array<int, 4>{paneAt.y(), paneAt.x(), at.y(), at.x()};
    };
    std::stable_sort(stops.begin(), stops.end(),
                     [&position](QWidget* a, QWidget* b) { return position(a) < position(b); });
    chain.append(stops);
  }
  return chain;
}

void HomeScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  QPointer<HomeScreen> self(this);
  QTimer::singleShot(0, this, [self] {
    HomeScreen* screen = self.data();
    if (screen == nullptr) return;
    const QWidget* focus = screen->window()->focusWidget();
    // Not when coming back from Settings, nor from under another page.
    if (focus != nullptr && (screen->isAncestorOf(focus) || focus->isVisible())) return;
    // The drop zone, even with the update notice's button above it.
    const QList<QWidget*> chain = screen->tabChain();
    const QWidget* documentSide = screen->dropZone_;
    const auto start = std::find_if(chain.begin(), chain.end(), [documentSide](QWidget* stop) {
      return stop == documentSide || documentSide->isAncestorOf(stop);
    });
    if (QWidget* first = start != chain.end() ? *start : chain.value(0))
      first->setFocus(Qt::OtherFocusReason);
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
