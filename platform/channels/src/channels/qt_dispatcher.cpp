/*
 * Queues each task onto the context object's event loop, so post never runs one inline.
 */
#include "channels/qt_dispatcher.hpp"

#include <QMetaObject>

namespace velmora::channels {

void QtDispatcher::post(std::function<void()> task) {
  QObject* context = context_.data();
  if (context == nullptr) return;
  QMetaObject::invokeMethod(context, std::move(task), Qt::QueuedConnection);
}

}  // namespace velmora::channels
