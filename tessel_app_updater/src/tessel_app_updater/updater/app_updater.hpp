#pragma once

// The application's side of automatic updates: configures the updater plugin,
// switches automatic checks, asks for a check and hands out the plugin's
// events, decoded. One instance per process, registered at start-up.

#include "channels/app_event_channel.hpp"
#include "channels/app_method_channel.hpp"
#include "tessel_app_updater/updater/app_updater_event.hpp"

#include <QCoro/QCoroTask>
#include <QProperty>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velmora::tessel {

class AppUpdater {
 public:
  static constexpr int kCheckIntervalSeconds = 86400;
  static inline const QString kAutoCheckKey = QStringLiteral("tessel.updater.auto_check_enabled");

  // The build's feed and key (VELMORA_UPDATE_FEED_URL, VELMORA_UPDATE_PUBLIC_KEY
  // at configure time), which the same variables override at run time.
  static QString defaultFeedUrl();
  static QString defaultPublicEdKey();

  explicit AppUpdater(QString feedUrl, QString publicEdKey = defaultPublicEdKey(),
                      channels::HostMessenger* messenger = nullptr);

  const QString& feedUrl() const { return feedUrl_; }
  const QString& publicEdKey() const { return publicEdKey_; }
  QString channel() const { return QStringLiteral("stable"); }

  QCoro::Task<void> initialize();
  QCoro::Task<void> setAutomaticChecks(bool enabled);
  QCoro::Task<void> checkForUpdates();

  // The event stream, shared by all listeners: the plugin is listened to
  // while at least one listener is subscribed. A raw event that does not
  // decode reaches the listeners' error handlers.
  using EventHandler = std::function<void(const AppUpdaterEvent&)>;
  using ErrorHandler = std::function<void(const std::exception& error)>;
  int listen(EventHandler onEvent, ErrorHandler onError = nullptr);
  void cancel(int subscription);

  // What this run has heard from the plugin since initialize(), for views
  // made later than the event (the settings opened after the check at start,
  // the home screen's notice): the last event that says something (progress
  // does not), whether a check or a download is under way, and the update
  // last reported ready, with the digest of the bytes the framework verified.
  QProperty<std::optional<AppUpdaterEvent>> lastEvent;
  QProperty<bool> checking{false};
  QProperty<std::optional<UpdateReadyToInstall>> readyUpdate;

  // The process's one updater; absent until start-up has registered it.
  static QProperty<std::shared_ptr<AppUpdater>>& instanceNotifier();
  static std::shared_ptr<AppUpdater> instance() { return instanceNotifier().value(); }
  static void registerInstance(std::shared_ptr<AppUpdater> updater);

 private:
  struct Listener {
    EventHandler onEvent;
    ErrorHandler onError;
  };
  void deliver(const channels::EncodableValue& raw);
  void deliverError(const std::exception& error);
  void remember(const AppUpdaterEvent& event);

  QString feedUrl_;
  QString publicEdKey_;
  channels::AppMethodChannel methods_;
  channels::AppEventChannel events_;
  std::unique_ptr<channels::AppEventSubscription> subscription_;
  std::shared_ptr<std::map<int, Listener>> listeners_ = std::make_shared<std::map<int, Listener>>();
  int nextListener_ = 1;
  int memory_ = 0;  // the listener that keeps lastEvent and readyUpdate
};

// The start-up step: configure the plugin, apply the saved automatic-check
// choice (on when never chosen), then register the updater. A plugin error
// fails the step and nothing is registered.
QCoro::Task<void> initAppUpdater(QString feedUrl = AppUpdater::defaultFeedUrl());

}  // namespace velmora::tessel
