#include "tessel_app_updater/updater/app_updater.hpp"

#include "devlog/dev_log.hpp"
#include "tessel_app/app/app_navigation.hpp"
#include "tessel_app/core/services/shared_preferences_service.hpp"

#include <cstdlib>

#ifndef VELMORA_UPDATE_FEED_URL
#define VELMORA_UPDATE_FEED_URL ""
#endif
#ifndef VELMORA_UPDATE_PUBLIC_KEY
#define VELMORA_UPDATE_PUBLIC_KEY ""
#endif
#ifndef VELMORA_UPDATE_TRUST_FROM_ENVIRONMENT
#define VELMORA_UPDATE_TRUST_FROM_ENVIRONMENT 0
#endif

namespace velmora::tessel {
namespace {

using channels::EncodableMap;
using channels::EncodableValue;

// Where updates come from and whose signature they need: the build's. Only
// a build made for tests lets the environment replace them; in a release,
// anything that can set the user's environment could otherwise have a
// package of its own verified and offered to the system's installer.
QString setting([[maybe_unused]] const char* variable, const char* built) {
#if VELMORA_UPDATE_TRUST_FROM_ENVIRONMENT
  const char* value = std::getenv(variable);
  if (value != nullptr && *value != '\0') return QString::fromUtf8(value);
#endif
  return QString::fromUtf8(built);
}

EncodableValue entries(std::initializer_list<std::pair<const char*, EncodableValue>> list) {
  EncodableMap map;
  for (const auto& [key, value] : list) map.emplace(EncodableValue(key), value);
  return EncodableValue(std::move(map));
}

}  // namespace

QString AppUpdater::defaultFeedUrl() {
  return setting("VELMORA_UPDATE_FEED_URL", VELMORA_UPDATE_FEED_URL);
}

QString AppUpdater::defaultPublicEdKey() {
  return setting("VELMORA_UPDATE_PUBLIC_KEY", VELMORA_UPDATE_PUBLIC_KEY);
}

AppUpdater::AppUpdater(QString feedUrl, QString publicEdKey, channels::HostMessenger* messenger)
    : feedUrl_(std::move(feedUrl)),
      publicEdKey_(std::move(publicEdKey)),
      methods_("tessel/app_updater", messenger),
      events_("tessel/app_updater/events", messenger) {}

QCoro::Task<void> AppUpdater::initialize() {
  // Listening before the plugin is configured: the check it may start at
  // once is heard even while no view is there to show it.
  if (memory_ == 0) memory_ = listen([this](const AppUpdaterEvent& event) { remember(event); });
  EncodableValue config = entries({{"feedUrl", feedUrl_.toStdString()},
                                   {"channel", channel().toStdString()},
                                   {"publicEdKey", publicEdKey_.toStdString()},
                                   {"scheduledCheckIntervalSeconds", kCheckIntervalSeconds}});
  auto call = methods_.invokeMethod("setConfig", std::move(config));
  co_await std::move(call);
}

QCoro::Task<void> AppUpdater::setAutomaticChecks(bool enabled) {
  EncodableValue arguments = entries({{"enabled", enabled}});
  auto call = methods_.invokeMethod("setAutomaticChecks", std::move(arguments));
  co_await std::move(call);
}

QCoro::Task<void> AppUpdater::checkForUpdates() {
  EncodableValue arguments = entries({{"userInitiated", true}});
  auto call = methods_.invokeMethod("checkForUpdates", std::move(arguments));
  co_await std::move(call);
}

int AppUpdater::listen(EventHandler onEvent, ErrorHandler onError) {
  const int id = nextListener_++;
  (*listeners_)[id] = Listener{std::move(onEvent), std::move(onError)};
  if (!subscription_) {
    // The handlers hold the listener table, not the updater: a message
    // already on its way may arrive after the last listener has gone.
    std::weak_ptr<std::map<int, Listener>> table = listeners_;
    subscription_ = events_.listen(
        [this, table](const EncodableValue& raw) {
          if (table.lock()) deliver(raw);
        },
        [this, table](const channels::PlatformException& error) {
          if (table.lock()) deliverError(error);
        });
  }
  return id;
}

void AppUpdater::cancel(int subscription) {
  listeners_->erase(subscription);
  if (listeners_->empty()) subscription_.reset();
}

void AppUpdater::deliver(const EncodableValue& raw) {
  AppUpdaterEvent event;
  try {
    event = appUpdaterEventFromRaw(raw);
  } catch (const std::exception& error) {
    deliverError(error);
    return;
  }
  const auto listeners = *listeners_;  // a listener may cancel itself while told
  for (const auto& [id, listener] : listeners) {
    if (listeners_->count(id) != 0 && listener.onEvent) listener.onEvent(event);
  }
}

void AppUpdater::remember(const AppUpdaterEvent& event) {
  checking = std::holds_alternative<CheckStarted>(event) ||
             std::holds_alternative<UpdateDownloadProgress>(event);
  if (const auto* ready = std::get_if<UpdateReadyToInstall>(&event)) readyUpdate = *ready;
  if (!std::holds_alternative<UpdateDownloadProgress>(event)) lastEvent = event;
}

void AppUpdater::deliverError(const std::exception& error) {
  const auto listeners = *listeners_;
  for (const auto& [id, listener] : listeners) {
    if (listeners_->count(id) == 0) continue;
    if (listener.onError) {
      listener.onError(error);
    } else {
      // Nobody handles it: reported, otherwise ignored.
      devlog::warning("Unhandled update event error", "AppUpdater", error.what());
    }
  }
}

QProperty<std::shared_ptr<AppUpdater>>& AppUpdater::instanceNotifier() {
  static QProperty<std::shared_ptr<AppUpdater>> holder;
  return holder;
}

void AppUpdater::registerInstance(std::shared_ptr<AppUpdater> updater) {
  instanceNotifier().setValue(std::move(updater));
}

QCoro::Task<void> initAppUpdater(QString feedUrl) {
  auto updater = std::make_shared<AppUpdater>(std::move(feedUrl));
  auto initialized = updater->initialize();
  co_await std::move(initialized);
  bool enabled = true;
  if (const auto preferences = App::tryGet<SharedPreferencesService>();
      preferences && preferences->initialized()) {
    enabled = preferences->getBool(AppUpdater::kAutoCheckKey).value_or(true);
  }
  auto applied = updater->setAutomaticChecks(enabled);
  co_await std::move(applied);
  AppUpdater::registerInstance(std::move(updater));
}

}  // namespace velmora::tessel
