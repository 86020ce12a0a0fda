#pragma once

// The one reactive builder of the views: `build` runs once at once, then
// again whenever one of the watched observables gets a new value. Changes
// that come together (a service writes several observables in a row) give a
// single rebuild on the next turn of the event loop, and a view that is gone
// is never rebuilt.

#include <QObject>
#include <QPointer>
#include <QProperty>

#include <functional>
#include <vector>

namespace velmora::direzezoz {

class Reactive {
 public:
  Reactive(QObject* owner, std::function<void()> build);
  Reactive(const Reactive&) = delete;
  Reactive& operator=(const Reactive&) = delete;

  template <typename... Properties>
  Reactive& watch(Properties&... properties) {
    (notifiers_.push_back(properties.addNotifier([this] { schedule(); })), ...);
    return *this;
  }
  // Runs `build` now (and drops a pending run).
  void rebuild();
  void schedule();

 private:
  QPointer<QObject> owner_;
  std::function<void()> build_;
  std::vector<QPropertyNotifier> notifiers_;
  bool scheduled_ = false;
};

}  // namespace velmora::direzezoz
