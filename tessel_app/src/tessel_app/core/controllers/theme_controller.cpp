#include "tessel_app/core/controllers/theme_controller.hpp"

namespace velmora::tessel {

ThemeController::ThemeController(std::shared_ptr<SharedPreferencesService> preferences)
    : preferences_(std::move(preferences)) {
  init();
}

QCoro::Task<void> ThemeController::initialized() { co_await initialized_; }

void ThemeController::setTheme(ThemeMode mode) {
  const int saved = mode == ThemeMode::light ? 1 : mode == ThemeMode::dark ? 2 : 0;
  preferences_->setInt(QStringLiteral("theme"), saved);  // not waited for
  theme = mode;
}

QCoro::Task<void> ThemeController::init() {
  // A failing store leaves the mode following the system; the failure ends
  // here, as nobody waits for this.
  try {
    co_await preferences_->init();
    switch (preferences_->getInt(QStringLiteral("theme"))) {
      case 1:
        theme = ThemeMode::light;
        break;
      case 2:
        theme = ThemeMode::dark;
        break;
      default:
        theme = ThemeMode::system;
        break;
    }
  } catch (const std::exception&) {
  }
  initialized_.complete();
}

}  // namespace velmora::tessel
