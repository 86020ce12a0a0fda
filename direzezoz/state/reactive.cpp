#include "state/reactive.hpp"

#include <QMetaObject>

namespace velmora::direzezoz {

Reactive::Reactive(QObject* owner, std::function<void()> build)
    : owner_(owner), build_(std::move(build)) {}

void Reactive::rebuild() {
  scheduled_ = false;
  if (owner_) build_();
}

void Reactive::schedule() {
  if (scheduled_ || !owner_) return;
  scheduled_ = true;
  // Queued on the owner: dropped with it, so `this` (owned by the view) is alive.
  QMetaObject::invokeMethod(
      owner_,
      [this] {
        if (scheduled_) rebuild();
      },
      Qt::QueuedConnection);
}

}  // namespace velmora::direzezoz
