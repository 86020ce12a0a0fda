/*
 * Keeps routed pages as child widgets on a stack and lets callers await the result of a page they
 * push. push builds the page, covers the one below and suspends on an Outcome shared with the
 * stack entry; pop uncovers the page below, stores the result there and completes it. The
 * constructor puts in the first page and pop never removes it, so the stack is never empty.
 */
#include "tessel_app/app/navigator.hpp"

#include "tessel_app/app/state_error.hpp"
#include "tessel_app/core/utils/completion.hpp"

#include <QPropertyAnimation>
#include <QResizeEvent>

namespace velmora::tessel {

struct Navigator::Outcome {
  QVariant value;
  Completion done;
};

Navigator::Navigator(std::vector<Route> routes, const QString& initialRoute, QWidget* parent)
    : QWidget(parent), routes_(std::move(routes)) {
  const Route* route = find(initialRoute);
  if (route == nullptr) throw StateError("Unknown route: " + initialRoute.toStdString());
  // This outcome has no waiter, since the first page is not opened by push.
  stack_.push_back({initialRoute, route->build(), std::make_shared<Outcome>()});
  stack_.back().page->setParent(this);
  stack_.back().page->setGeometry(rect());
  stack_.back().page->show();
}

Navigator::~Navigator() {
  // Pages still open never get a result: their pushes stay pending.
}

const Navigator::Route* Navigator::find(const QString& path) const {
  for (const Route& route : routes_) {
    if (route.path == path) return &route;
  }
  return nullptr;
}

bool Navigator::hasRoute(const QString& path) const { return find(path) != nullptr; }

QString Navigator::currentPath() const { return stack_.back().path; }

QWidget* Navigator::currentPage() const { return stack_.back().page.data(); }

void Navigator::show(Entry& entry, const Route& route, QWidget* below) {
  QWidget* page = entry.page.data();
  page->setParent(this);
  page->setGeometry(rect());
  page->show();
  page->raise();
  page->setFocus();
  if (route.transition == Transition::slideFromRight && route.durationMs > 0 && width() > 0) {
    // Slides in from one full width to the right of its place.
    auto* slide = new QPropertyAnimation(page, "pos", page);
    slide->setDuration(route.durationMs);
    slide->setStartValue(QPoint(width(), 0));
    slide->setEndValue(QPoint(0, 0));
    slide->setEasingCurve(QEasingCurve::OutCubic);
    // The page below may be destroyed before the slide ends; QPointer then reads as null.
    QPointer<QWidget> hidden(below);
    connect(slide, &QPropertyAnimation::finished, this, [hidden] {
      if (hidden) hidden->hide();
    });
    slide->start(QAbstractAnimation::DeleteWhenStopped);
  } else if (below != nullptr) {
    below->hide();
  }
}

QCoro::Task<QVariant> Navigator::push(QString path) {
  const Route* route = find(path);
  if (route == nullptr) throw StateError("Unknown route: " + path.toStdString());
  auto outcome = std::make_shared<Outcome>();
  // Taken before the new entry goes in, because currentPage() reads the top of the stack.
  QWidget* below = currentPage();
  stack_.push_back({path, route->build(), outcome});
  show(stack_.back(), *route, below);
  emit routeChanged(path);
  co_await outcome->done;
  co_return outcome->value;
}

void Navigator::pop(QVariant result) {
  if (stack_.size() <= 1) return;
  // Taken off first, so that routeChanged handlers and the resumed push already see the page below
  // as current.
  Entry top = std::move(stack_.back());
  stack_.pop_back();
  if (QWidget* below = currentPage()) {
    below->setGeometry(rect());
    below->show();
    below->setFocus();
  }
  // Deferred, because pop may be called from one of this page's own event handlers.
  if (top.page) top.page->deleteLater();
  emit routeChanged(currentPath());
  // The value must be set before complete(), as push reads it once resumed.
  top.outcome->value = std::move(result);
  top.outcome->done.complete();
}

void Navigator::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Covered pages are resized as well, so they fit when uncovered.
  for (Entry& entry : stack_) {
    if (entry.page) entry.page->resize(event->size());
  }
}

}  // namespace velmora::tessel
