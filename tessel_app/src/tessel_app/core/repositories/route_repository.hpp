#pragma once

// Remembers the last route the user left (nothing reads it back yet).

#include "tessel_app/core/services/shared_preferences_service.hpp"

#include <memory>

namespace velmora::tessel {

class RouteRepository {
 public:
  RouteRepository(std::shared_ptr<SharedPreferencesService> preferences, AppConfig config)
      : preferences_(std::move(preferences)), config_(std::move(config)) {}

  // Skips routes that contain "error" or begin with "/auth/".
  QCoro::Task<void> setLastRoute(QString route);

 private:
  std::shared_ptr<SharedPreferencesService> preferences_;
  AppConfig config_;
};

}  // namespace velmora::tessel
