/*
 * Numbers the listeners from 1 and hands each event to them through a queued call in the thread of
 * context_.
 */
#include "tessel_app/core/services/event_bus.hpp"

#include <QMetaObject>

namespace velmora::tessel {

int EventBus::listen(Listener listener) {
  listeners_.emplace(next_, std::move(listener));
  return next_++;
}

void EventBus::cancel(int subscription) { listeners_.erase(subscription); }

void EventBus::publish(std::any event) {
  QMetaObject::invokeMethod(
      &context_,
      [this, event = std::move(event)] {
        // A copy: listeners may cancel themselves while being told.
        const auto listeners = listeners_;
        // The lookup in the live map skips a listener that an earlier one cancelled during this
        // same event.
        for (const auto& [id, listener] : listeners) {
          if (listeners_.count(id) != 0) listener(event);
        }
      },
      Qt::QueuedConnection);
}

}  // namespace velmora::tessel
