/*
 * Translates method calls from the application into calls on the framework's function table, and
 * ties the event channel's listen and cancel to the one sink kept in UpdateEvents. A successful
 * setConfig must come first: it hands over feed, key, interval and callbacks, starts the framework
 * and sets configured_; until then other methods get not_configured. A check is answered without
 * its outcome, which arrives later through the callbacks set by UpdateEvents::connect. The
 * destructor detaches handlers and sink before it stops the framework.
 */
#include "tessel_app_updater_plugin.h"

#include "update_events.h"

#include <string>
#include <string_view>

#ifndef VELMORA_APP_VERSION
#define VELMORA_APP_VERSION "0"
#endif

namespace tessel_app_updater {
namespace {

using velmora::channels::EncodableMap;

// Keys that are not strings are passed over. The pointer leads into the map, so it is good only
// while the map lives.
const EncodableValue* findKey(const EncodableMap& map, std::string_view key) {
  for (const auto& [k, value] : map) {
    if (const auto* name = k.getIf<std::string>(); name != nullptr && *name == key) return &value;
  }
  return nullptr;
}

// A missing key and a value of another type both give an empty string, so handleSetConfig covers
// absent, mistyped and empty with one test.
std::string textArgument(const EncodableMap& map, std::string_view key) {
  const EncodableValue* value = findKey(map, key);
  const auto* text = value != nullptr ? value->getIf<std::string>() : nullptr;
  return text != nullptr ? *text : std::string();
}

// Absent or mistyped is nullopt, so each caller picks its own default: false for userInitiated,
// true for enabled.
std::optional<bool> boolArgument(const EncodableMap& map, std::string_view key) {
  const EncodableValue* value = findKey(map, key);
  const auto* flag = value != nullptr ? value->getIf<bool>() : nullptr;
  return flag != nullptr ? std::optional<bool>(*flag) : std::nullopt;
}

// A 32- or 64-bit integer; of a 64-bit one the low 32 bits, read as signed.
std::optional<int> intArgument(const EncodableMap& map, std::string_view key) {
  const EncodableValue* value = findKey(map, key);
  if (value == nullptr) return std::nullopt;
  if (const auto* small = value->getIf<std::int32_t>()) return *small;
  if (const auto* large = value->getIf<std::int64_t>()) {
    // For example 4294970896 (2^32 + 3600) comes out as 3600, and 4294967295 as -1, which the
    // callers' minimum then drops.
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(*large)));
  }
  return std::nullopt;
}

// In seconds. A shorter interval is skipped, not raised: 1800 leaves the framework's setting as it
// was, 3600 is passed on.
constexpr int kMinimumInterval = 3600;

}  // namespace

void TesselAppUpdaterPlugin::registerPlugin(velmora::channels::PluginRegistrarWindows& registrar,
                                            std::optional<WinSparkleApi> api) {
  velmora::channels::MethodChannel channel(registrar.messenger(), "tessel/app_updater");
  auto plugin = std::make_unique<TesselAppUpdaterPlugin>(registrar.messenger(), std::move(api));
  // Taken while the unique_ptr still owns the object; the move into addPlugin below empties that
  // pointer but leaves the object where it is.
  TesselAppUpdaterPlugin* target = plugin.get();
  // The registrar owns the plugin and destroys it only at engine shutdown.
  channel.setMethodCallHandler(
      [target](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        target->handleMethodCall(call, std::move(result));
      });
  velmora::channels::EventChannel(registrar.messenger(), "tessel/app_updater/events")
      .setStreamHandler(velmora::channels::StreamHandler{
          [](const EncodableValue&, std::unique_ptr<velmora::channels::EventSink> sink)
              -> std::optional<velmora::channels::MethodReply> {
            UpdateEvents::attach(std::move(sink));
            return std::nullopt;
          },
          [](const EncodableValue&) -> std::optional<velmora::channels::MethodReply> {
            UpdateEvents::detach();
            return std::nullopt;
          }});
  registrar.addPlugin(std::move(plugin));
}

TesselAppUpdaterPlugin::~TesselAppUpdaterPlugin() {
  // The handlers point at this plugin: a message arriving later finds none.
  velmora::channels::MethodChannel(messenger_, "tessel/app_updater").setMethodCallHandler(nullptr);
  velmora::channels::MethodChannel(messenger_, "tessel/app_updater/events")
      .setMethodCallHandler(nullptr);
  // Before cleanup, so an event reported while the framework shuts down finds no sink and is
  // dropped.
  UpdateEvents::detach();
  // configured_ is set only after init, so cleanup runs just when init did, and api_ then holds a
  // value.
  if (configured_) api_->cleanup();
}

void TesselAppUpdaterPlugin::handleMethodCall(const MethodCall& call,
                                              std::unique_ptr<MethodResult> result) {
  // Tested before configured_, since this call is what sets it. The handlers further down use api_
  // unchecked and rely on the not_configured branch.
  if (call.method == "setConfig") {
    handleSetConfig(call.arguments, *result);
  } else if (!configured_) {
    result->error("not_configured", "Call setConfig first");
  } else if (call.method == "checkForUpdates") {
    handleCheckForUpdates(call.arguments, *result);
  } else if (call.method == "setAutomaticChecks") {
    handleSetAutomaticChecks(call.arguments, *result);
  } else {
    result->notImplemented();
  }
}

void TesselAppUpdaterPlugin::handleSetConfig(const EncodableValue& arguments,
                                             MethodResult& result) {
  const auto* map = arguments.getIf<EncodableMap>();
  if (map == nullptr) return result.error("bad_args", "setConfig requires a map");
  // A repeated setConfig succeeds without applying its arguments: init is not run twice, and the
  // first feed and key stay in force.
  if (configured_) return result.success();
  const std::string feedUrl = textArgument(*map, "feedUrl");
  const std::string publicEdKey = textArgument(*map, "publicEdKey");
  if (feedUrl.empty() || publicEdKey.empty()) {
    return result.error("bad_args", "feedUrl and publicEdKey are required");
  }
  if (!api_) {
    return result.error("winsparkle_missing",
                        "The update framework WinSparkle could not be loaded");
  }
  api_->setAppcastUrl(feedUrl.c_str());
  // Zero means the key was refused. configured_ is still false then, so the application can call
  // setConfig again with another key.
  if (api_->setEddsaPublicKey(publicEdKey.c_str()) == 0) {
    return result.error("bad_key", "invalid EdDSA public key");
  }
  if (const auto interval = intArgument(*map, "scheduledCheckIntervalSeconds");
      interval && *interval >= kMinimumInterval) {
    api_->setUpdateCheckInterval(*interval);
  }
  // Optional: complete() does not require this function, hence the null test.
  if (api_->setCurrentVersion != nullptr) api_->setCurrentVersion(VELMORA_APP_VERSION);
  // Callbacks go in before init, because a check may begin as soon as the framework starts and its
  // events would otherwise be missed.
  UpdateEvents::connect(*api_, feedUrl, VELMORA_APP_VERSION);
  api_->init();
  configured_ = true;
  result.success();
}

void TesselAppUpdaterPlugin::handleCheckForUpdates(const EncodableValue& arguments,
                                                   MethodResult& result) {
  const auto* map = arguments.getIf<EncodableMap>();
  // Arguments that are not a map count as a background check here, where the other methods answer
  // bad_args.
  const bool userInitiated = map != nullptr && boolArgument(*map, "userInitiated").value_or(false);
  EncodableMap started{{EncodableValue("type"), EncodableValue("checkStarted")},
                       {EncodableValue("userInitiated"), EncodableValue(userInitiated)}};
  // Posted before the framework is called, so listeners hear of the start ahead of any result;
  // post also resets the progress percent on this type.
  UpdateEvents::post(std::move(started));
  if (userInitiated) {
    api_->checkUpdateWithUi();
  } else {
    api_->checkUpdateWithoutUi();
  }
  result.success();
}

void TesselAppUpdaterPlugin::handleSetAutomaticChecks(const EncodableValue& arguments,
                                                      MethodResult& result) {
  const auto* map = arguments.getIf<EncodableMap>();
  if (map == nullptr) return result.error("bad_args", "setAutomaticChecks requires a map");
  const bool enabled = boolArgument(*map, "enabled").value_or(true);
  api_->setAutomaticCheckForUpdates(enabled ? 1 : 0);
  // The key differs from setConfig's scheduledCheckIntervalSeconds, but the same minimum holds.
  // Without a usable value only the on/off switch changes.
  if (const auto interval = intArgument(*map, "intervalSeconds");
      interval && *interval >= kMinimumInterval) {
    api_->setUpdateCheckInterval(*interval);
  }
  result.success();
}

}  // namespace tessel_app_updater
