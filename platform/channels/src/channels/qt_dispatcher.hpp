#pragma once

// The application's dispatcher: channel messages and replies run on the Qt
// event loop of the UI thread, one at a time, in the order they were posted.

#include "channels/host_messenger.hpp"

#include <QObject>
#include <QPointer>

namespace velmora::channels {

class QtDispatcher final : public Dispatcher {
 public:
  // `context` lives on the UI thread; tasks posted after it is gone are dropped.
  explicit QtDispatcher(QObject* context) : context_(context) {}
  void post(std::function<void()> task) override;

 private:
  QPointer<QObject> context_;
};

}  // namespace velmora::channels
