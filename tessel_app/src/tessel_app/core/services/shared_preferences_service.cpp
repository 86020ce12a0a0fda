/*
 * Opens a QSettings store through a replaceable factory and gives typed access to it. The setters
 * meet in store(), which writes, syncs and logs; the getters reach the settings through ready(),
 * which throws until init() has succeeded. A failed init() leaves the service unopened, so it can
 * be called again.
 */
#include "tessel_app/core/services/shared_preferences_service.hpp"

#include "tessel_app/core/utils/stack_trace.hpp"

#include <stdexcept>

namespace velmora::tessel {

std::unique_ptr<QSettings> SharedPreferencesService::openUserStore() {
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                     QStringLiteral("Velmora"), QStringLiteral("PDF Signer"));
}

SharedPreferencesService::SharedPreferencesService(AppConfig config, StoreFactory openStore)
    : config_(std::move(config)), openStore_(std::move(openStore)) {}

QCoro::Task<void> SharedPreferencesService::init() {
  // Several users of one service may each call init(); after the first success the rest return
  // here without reopening or logging.
  if (initialized_) co_return;
  try {
    std::unique_ptr<QSettings> store = openStore_();
    // The store stays local until its status is checked, so store_ never holds one that failed to
    // open.
    if (!store || store->status() != QSettings::NoError) {
      throw std::runtime_error("the preferences store cannot be read");
    }
    store_ = std::move(store);
  } catch (const std::exception& e) {
    logger_.log("Failed to initialize", e.what(), currentStackTrace());
    throw;
  }
  initialized_ = true;
  logger_.log("Initialized");
}

// The reference parameters stay valid because each setter awaits this call within the same
// expression, which keeps its arguments and temporaries alive.
QCoro::Task<bool> SharedPreferencesService::store(const QString& key, const QVariant& value,
                                                  const QString& shown) {
  ready();
  store_->setValue(key, value);
  // Without the sync, status() would not yet tell whether the value reached the file. A failed
  // write is reported as false, not thrown.
  store_->sync();
  const bool result = store_->status() == QSettings::NoError;
  logger_.log(QStringLiteral("setString: %1 -> %2 with result \"%3\"")
                  .arg(key, shown, result ? QStringLiteral("true") : QStringLiteral("false"))
                  .toStdString());
  co_return result;
}

QCoro::Task<bool> SharedPreferencesService::setString(QString key, QString value) {
  co_return co_await store(key, value, value);
}

QCoro::Task<bool> SharedPreferencesService::setInt(QString key, int value) {
  co_return co_await store(key, value, QString::number(value));
}

QCoro::Task<bool> SharedPreferencesService::setBool(QString key, bool value) {
  co_return co_await store(key, value, value ? QStringLiteral("true") : QStringLiteral("false"));
}

const QSettings& SharedPreferencesService::ready() const {
  if (!store_) throw std::logic_error("SharedPreferencesService used before init()");
  return *store_;
}

QString SharedPreferencesService::getString(const QString& key) const {
  const QString value = ready().value(key).toString();
  logger_.log(QStringLiteral("getString: %1 -> %2").arg(key, value).toStdString());
  return value;
}

int SharedPreferencesService::getInt(const QString& key) const {
  // Text that is not a number also gives 0, the same as an absent key.
  const int value = ready().value(key).toInt();
  logger_.log(QStringLiteral("getInt: %1 -> %2").arg(key).arg(value).toStdString());
  return value;
}

std::optional<bool> SharedPreferencesService::getBool(const QString& key) const {
  // Absence is checked first, because toBool() alone would give false for a missing key and for a
  // stored false alike.
  if (!ready().contains(key)) return std::nullopt;
  return ready().value(key).toBool();
}

}  // namespace velmora::tessel
