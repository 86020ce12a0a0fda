#pragma once

// The theme mode: saved "theme" 1 is light, 2 dark, anything else follows the system.

#include "tessel_app/core/services/shared_preferences_service.hpp"
#include "tessel_app/core/utils/completion.hpp"

#include <QProperty>

#include <memory>

namespace velmora::tessel {

// Light, dark, or following the system.
enum class ThemeMode { system, light, dark };

class ThemeController {
 public:
  explicit ThemeController(std::shared_ptr<SharedPreferencesService> preferences);

  QProperty<ThemeMode> theme{ThemeMode::system};
  QCoro::Task<void> initialized();
  // The user's choice: applied at once and remembered for the next start.
  void setTheme(ThemeMode mode);

 private:
  QCoro::Task<void> init();

  std::shared_ptr<SharedPreferencesService> preferences_;
  Completion initialized_;
};

}  // namespace velmora::tessel
