#pragma once

// The application's side of the channels for tests of the Windows plugins as
// Windows runs them: the plugin DLL loaded with LoadLibraryW from the test
// program's folder, registered through its C export, and driven with encoded
// calls through the same messenger DLL it imports.

#include "channels/host_messenger.hpp"
#include "channels/standard_codec.hpp"

#include <windows.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::wine_tests {

// The folder of the running program, ending with a backslash.
std::wstring programFolder();

class PluginHost {
 public:
  PluginHost();
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // Loads `dll` from the program's folder and calls its registration export;
  // empty on success, otherwise what went wrong.
  std::string load(const std::wstring& dll, const char* registrationExport);

  // One call and its reply; nullopt when nothing handles the channel.
  std::optional<channels::MethodReply> call(const std::string& channel, const std::string& method,
                                            const channels::EncodableValue& arguments = {});

  struct Event {
    channels::MethodReply envelope;
  };
  // Starts the event stream of `channel` ("listen"); its events are recorded.
  std::optional<channels::MethodReply> listen(const std::string& channel);
  // Runs the dispatcher until `count` events arrived or `timeout` passed.
  bool waitForEvents(std::size_t count, std::chrono::milliseconds timeout);
  const std::vector<Event>& events() const { return events_; }

  // The engine's shutdown: the registrar goes, and the plugin's objects with it.
  void shutdown() { registrar_.reset(); }

 private:
  channels::QueueDispatcher dispatcher_;
  std::unique_ptr<channels::HostMessenger> messenger_;
  std::unique_ptr<channels::HostRegistrar> registrar_;
  std::vector<Event> events_;
};

// A map argument from key and value pairs.
channels::EncodableValue map(
    std::initializer_list<std::pair<const char*, channels::EncodableValue>> entries);

}  // namespace velmora::wine_tests
