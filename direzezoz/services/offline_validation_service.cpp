/*
 * Answers from the environment first and then from the stored switch, and writes only the switch,
 * so a forced answer holds whatever is stored.
 */
#include "services/offline_validation_service.hpp"

#include "tessel_app/app/app_navigation.hpp"
#include "tessel_app/core/services/shared_preferences_service.hpp"
#include "validation/signature_validator.hpp"

namespace velmora::direzezoz {

bool offlineValidationForced() { return validation::offlineByEnvironment(); }

bool validatesOffline() {
  if (offlineValidationForced()) return true;
  const auto preferences = tessel::App::tryGet<tessel::SharedPreferencesService>();
  // Preferences that are absent or not yet initialized count as the switch being off, as does a
  // key with no stored value.
  if (!preferences || !preferences->initialized()) return false;
  return preferences->getBool(kOfflineValidationKey).value_or(false);
}

QCoro::Task<void> setValidatesOffline(bool offline) {
  const auto preferences = tessel::App::tryGet<tessel::SharedPreferencesService>();
  if (!preferences || !preferences->initialized()) co_return;
  auto storing = preferences->setBool(kOfflineValidationKey, offline);
  (void)co_await std::move(storing);
}

}  // namespace velmora::direzezoz
