/*
 * Drives a plugin DLL from a test process through the messenger. Loading hands the plugin the
 * registrar's handle; afterwards calls go out encoded, and replies and events come back as bytes
 * that are decoded here. They may wait in the dispatcher's queue, so the code drains it on the
 * calling thread before looking at results. Load plugins before shutdown(), which destroys the
 * registrar that load() dereferences.
 */
#include "plugin_host.hpp"

#include <thread>

namespace velmora::wine_tests {

using channels::EncodableValue;
using channels::MethodReply;

std::wstring programFolder() {
  std::wstring path(MAX_PATH, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

PluginHost::PluginHost()
    : messenger_(std::make_unique<channels::HostMessenger>(dispatcher_)),
      registrar_(std::make_unique<channels::HostRegistrar>(*messenger_)) {}

PluginHost::~PluginHost() {
  // The registrar goes first, so work its teardown queues can still run in the drain while the
  // messenger and events_ exist.
  registrar_.reset();
  dispatcher_.drain();
}

std::string PluginHost::load(const std::wstring& dll, const char* registrationExport) {
  const std::wstring path = programFolder() + dll;
  // Kept loaded, as the host keeps its plugins: their code may still run on
  // threads of their own until shutdown.
  const HMODULE module = LoadLibraryW(path.c_str());
  if (module == nullptr) return "LoadLibraryW failed: " + std::to_string(GetLastError());
  const FARPROC found = GetProcAddress(module, registrationExport);
  if (found == nullptr) return std::string("no export ") + registrationExport;
  const auto registration =
      reinterpret_cast<void (*)(VelmoraPluginRegistrarRef)>(reinterpret_cast<void (*)()>(found));
  registration(registrar_->ref());
  return {};
}

std::optional<MethodReply> PluginHost::call(const std::string& channel, const std::string& method,
                                            const EncodableValue& arguments) {
  // Shared with the reply callback: a plugin that answers late finds it alive.
  auto reply = std::make_shared<std::optional<MethodReply>>();
  const bool delivered = messenger_->send(
      channel, channels::encodeMethodCall({method, arguments}),
      [reply](std::vector<std::uint8_t> bytes) { *reply = channels::decodeReply(bytes); });
  if (!delivered) return std::nullopt;
  dispatcher_.drain();
  // The queue is drained once only, so a reply that arrives later counts as NO_REPLY here.
  if (!*reply) return MethodReply::error("NO_REPLY", std::string("the plugin did not reply"));
  return *reply;
}

std::optional<MethodReply> PluginHost::listen(const std::string& channel) {
  // Set before the call, so events sent while the plugin handles "listen" are recorded too.
  messenger_->setHandler(channel,
                         [this](std::vector<std::uint8_t> message, channels::ReplyCallback) {
                           events_.push_back({channels::decodeReply(message)});
                         });
  return call(channel, "listen");
}

bool PluginHost::waitForEvents(std::size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    dispatcher_.drain();
    // Counts all events since construction, not since this call. Tested after a drain and before
    // the deadline, so a zero timeout still drains once.
    if (events_.size() >= count) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

EncodableValue map(std::initializer_list<std::pair<const char*, EncodableValue>> entries) {
  channels::EncodableMap result;
  for (const auto& [key, value] : entries) result.emplace(EncodableValue(key), value);
  return EncodableValue(std::move(result));
}

}  // namespace velmora::wine_tests
