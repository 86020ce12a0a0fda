#pragma once

// The language of the user interface: the saved one, else the system's when
// offered, else English; written back at every start.

#include "tessel_app/core/app_config.hpp"
#include "tessel_app/core/services/debug_logger.hpp"
#include "tessel_app/core/services/shared_preferences_service.hpp"
#include "tessel_app/core/utils/completion.hpp"

#include <QProperty>
#include <QString>

#include <functional>
#include <memory>

namespace velmora::tessel {

class LocaleController {
 public:
  // The platform's locale name, such as "ru_RU".
  using PlatformLocaleName = std::function<QString()>;
  static QString systemLocaleName();

  // Starts reading the saved language at once, without waiting for it.
  LocaleController(AppConfig config, std::shared_ptr<AppLogger> appLogger,
                   std::shared_ptr<SharedPreferencesService> preferences,
                   PlatformLocaleName platformLocaleName = systemLocaleName);

  // The saved choice that means "the system's language, whatever it is".
  static QString systemChoice() { return QStringLiteral("system"); }

  // The language code ("en", "ru", "sr"); English until the saved one is read.
  QProperty<QString> locale{QStringLiteral("en")};
  // What the user chose: a language code, or systemChoice().
  QProperty<QString> choice{QStringLiteral("en")};
  // Applies the choice at once and remembers it; an unknown one is ignored.
  void choose(const QString& language);
  const QStringList& supportedLocales() const { return supportedLocales_; }
  // Resolves when the saved language has been applied.
  QCoro::Task<void> initialized();

 private:
  QCoro::Task<void> init();
  QString defaultLocale() const;
  void updateLocale(const QString& language);

  AppConfig config_;
  std::shared_ptr<AppLogger> appLogger_;
  std::shared_ptr<SharedPreferencesService> preferences_;
  PlatformLocaleName platformLocaleName_;
  DebugLogger logger_{"LocaleRepository"};
  QStringList supportedLocales_{QStringLiteral("en")};
  Completion initialized_;
};

}  // namespace velmora::tessel
