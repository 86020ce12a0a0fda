#pragma once

// A broadcast of application events; each listener receives each event later,
// from the event loop, never inside publish().

#include <QObject>

#include <any>
#include <functional>
#include <map>

namespace velmora::tessel {

class EventBus {
 public:
  using Listener = std::function<void(const std::any& event)>;

  int listen(Listener listener);
  void cancel(int subscription);
  void publish(std::any event);

 private:
  QObject context_;
  int next_ = 1;
  std::map<int, Listener> listeners_;
};

}  // namespace velmora::tessel
