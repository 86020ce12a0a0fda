#include "tessel_app/core/controllers/locale_controller.hpp"

#include "tessel_app/core/utils/stack_trace.hpp"

#include <QLocale>

namespace velmora::tessel {

QString LocaleController::systemLocaleName() { return QLocale::system().name(); }

LocaleController::LocaleController(AppConfig config, std::shared_ptr<AppLogger> appLogger,
                                   std::shared_ptr<SharedPreferencesService> preferences,
                                   PlatformLocaleName platformLocaleName)
    : config_(std::move(config)),
      appLogger_(std::move(appLogger)),
      preferences_(std::move(preferences)),
      platformLocaleName_(std::move(platformLocaleName)) {
  init();  // runs until its first wait; the rest follows on the event loop
}

QCoro::Task<void> LocaleController::initialized() { co_await initialized_; }

QCoro::Task<void> LocaleController::init() {
  supportedLocales_ = config_.supportedLocales;
  QString saved;
  std::optional<std::string> failure;
  try {
    co_await preferences_->init();
    saved = preferences_->getString(QStringLiteral("locale"));
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure) appLogger_->logError(*failure, currentStackTrace());
  // "system" follows the desktop's language at every start; an older
  // version reading it finds no language and does the same.
  if (saved == systemChoice()) {
    choose(saved);
  } else {
    updateLocale(supportedLocales_.contains(saved) ? saved : defaultLocale());
  }
  logger_.log("Initialized locale repository");
  initialized_.complete();
}

QString LocaleController::defaultLocale() const {
  // "ru_RU" → "ru"; a name joined by a hyphen matches nothing and gives English.
  const QString language = platformLocaleName_().section(QLatin1Char('_'), 0, 0);
  return supportedLocales_.contains(language) ? language : QStringLiteral("en");
}

void LocaleController::choose(const QString& language) {
  if (language == systemChoice()) {
    preferences_->setString(QStringLiteral("locale"), language);  // not waited for
    choice = language;
    locale = defaultLocale();
    logger_.log("Locale changed to: " + locale.value().toStdString());
    return;
  }
  if (supportedLocales_.contains(language)) updateLocale(language);
}

void LocaleController::updateLocale(const QString& language) {
  preferences_->setString(QStringLiteral("locale"), language);  // not waited for
  choice = language;
  locale = language;
  logger_.log("Locale changed to: " + language.toStdString());
}

}  // namespace velmora::tessel
