#pragma once

// The host's side of the channels: one messenger that delivers every message
// and every reply through a dispatcher the host provides (the Qt event loop
// in the application: one at a time, in arrival order, on the UI thread), and
// the plugin registrar handed to each plugin's registration function.

#include "channels/messenger_c_api.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace velmora::channels {

class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  // Runs `task` later on the dispatcher's thread; may be called from any thread.
  virtual void post(std::function<void()> task) = 0;
};

// A dispatcher for tests and tools: tasks run when `drain` is called.
class QueueDispatcher final : public Dispatcher {
 public:
  void post(std::function<void()> task) override;
  // Runs queued tasks (and those they queue) until none is left; returns how many ran.
  int drain();

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

using ReplyCallback = std::function<void(std::vector<std::uint8_t> reply)>;
using MessageHandler = std::function<void(std::vector<std::uint8_t> message, ReplyCallback reply)>;

class HostMessenger {
 public:
  explicit HostMessenger(Dispatcher& dispatcher);
  ~HostMessenger();
  HostMessenger(const HostMessenger&) = delete;
  HostMessenger& operator=(const HostMessenger&) = delete;

  // The application's side: `send` reaches the plugin handler of the channel
  // (false when there is none); `setHandler` receives what plugins send on it.
  bool send(const std::string& channel, std::vector<std::uint8_t> message, ReplyCallback reply);
  void setHandler(const std::string& channel, MessageHandler handler);

  VelmoraMessengerRef ref();

 private:
  friend struct MessengerAccess;
  enum class Side { plugin, application };
  bool deliver(Side to, const std::string& channel, std::vector<std::uint8_t> message,
               ReplyCallback reply);
  void install(Side side, const std::string& channel, MessageHandler handler);

  Dispatcher& dispatcher_;
  std::mutex mutex_;
  // Each direction has its own handlers: the same channel name carries calls
  // to a plugin and messages (events, calls) from it.
  std::map<std::string, MessageHandler> pluginHandlers_;
  std::map<std::string, MessageHandler> applicationHandlers_;
};

// One registrar per plugin registration; destroying it tells the plugin's
// client library to destroy the plugin objects it owns.
class HostRegistrar {
 public:
  explicit HostRegistrar(HostMessenger& messenger);
  ~HostRegistrar();
  HostRegistrar(const HostRegistrar&) = delete;
  HostRegistrar& operator=(const HostRegistrar&) = delete;

  VelmoraPluginRegistrarRef ref();
  HostMessenger& messenger() { return messenger_; }
  // The host's window, once it exists (read by plugins when they need it).
  void setView(void* window) { view_.store(window); }
  void* view() const { return view_.load(); }

 private:
  friend struct MessengerAccess;
  HostMessenger& messenger_;
  VelmoraRegistrarDestroyed onDestroyed_ = nullptr;
  std::atomic<void*> view_{nullptr};
};

}  // namespace velmora::channels
