#pragma once

// The typed preferences of the application over QSettings. init() must have
// finished before anything else is asked.

#include "tessel_app/core/app_config.hpp"
#include "tessel_app/core/services/debug_logger.hpp"

#include <QCoro/QCoroTask>
#include <QSettings>

#include <functional>
#include <memory>

namespace velmora::tessel {

class SharedPreferencesService {
 public:
  // Opens the store; throws when it cannot be opened. The default is the
  // user's own settings of this application.
  using StoreFactory = std::function<std::unique_ptr<QSettings>()>;
  static std::unique_ptr<QSettings> openUserStore();

  explicit SharedPreferencesService(AppConfig config, StoreFactory openStore = openUserStore);

  QCoro::Task<void> init();
  bool initialized() const { return initialized_; }

  QCoro::Task<bool> setString(QString key, QString value);
  QCoro::Task<bool> setBool(QString key, bool value);
  QCoro::Task<bool> setInt(QString key, int value);
  QString getString(const QString& key) const;  // "" when absent
  int getInt(const QString& key) const;         // 0 when absent
  std::optional<bool> getBool(const QString& key) const;

 private:
  QCoro::Task<bool> store(const QString& key, const QVariant& value, const QString& shown);
  // The open store; std::logic_error before init().
  const QSettings& ready() const;

  AppConfig config_;
  DebugLogger logger_{"SharedPreferencesService"};
  StoreFactory openStore_;
  std::unique_ptr<QSettings> store_;
  bool initialized_ = false;
};

}  // namespace velmora::tessel
