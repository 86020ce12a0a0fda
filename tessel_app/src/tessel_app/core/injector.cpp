/*
 * Keeps one binding per type: a build function and, once made, the shared instance. Fixed
 * instances and lazy singletons both arrive at add(), and lookups go through resolve(), which
 * builds on first demand and hands out the kept instance afterwards. Build functions receive the
 * injector itself, so asking for a controller also builds the services it depends on.
 */
#include "tessel_app/core/injector.hpp"

#include "tessel_app/core/app_config.hpp"
#include "tessel_app/core/controllers/locale_controller.hpp"
#include "tessel_app/core/controllers/theme_controller.hpp"
#include "tessel_app/core/repositories/route_repository.hpp"
#include "tessel_app/core/services/event_bus.hpp"
#include "tessel_app/core/services/secure_storage_service.hpp"
#include "tessel_app/core/services/shared_preferences_service.hpp"

#include <cxxabi.h>

namespace velmora::tessel {
namespace {

std::string nameOf(const std::type_info& type) {
  int status = 0;
  // The demangler returns malloc memory, so the pointer has to be released with free, not delete.
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

}  // namespace

void Injector::add(const std::type_info& type,
                   std::function<std::shared_ptr<void>(Injector&)> build, bool eager) {
  Binding binding{std::move(build), nullptr};
  // An eager build runs before its own binding is stored.
  if (eager) binding.instance = binding.build(*this);
  bindings_[type] = std::move(binding);
  order_.push_back(nameOf(type));
}

std::shared_ptr<void> Injector::resolve(const std::type_info& type) {
  const auto it = bindings_.find(type);
  if (it == bindings_.end()) throw BindingNotFound(nameOf(type));
  // The instance is kept only once build returns, so a build that throws leaves the binding empty
  // and the next lookup tries again. Nested lookups do not invalidate the iterator.
  if (!it->second.instance) it->second.instance = it->second.build(*this);
  return it->second.instance;
}

// Only AppConfig is built during these calls, so a factory may also ask for a type that is bound
// after it.
void tesselStandaloneCoreModule(Injector& injector) {
  injector.addInstance(std::make_shared<AppConfig>());
  injector.addLazySingleton<EventBus>([](Injector&) { return std::make_shared<EventBus>(); });
  injector.addLazySingleton<AppLogger>(
      [](Injector&) { return std::make_shared<AppLoggerDebug>(); });
  injector.addLazySingleton<SecureStorageService>(
      [](Injector& i) { return std::make_shared<SecureStorageService>(*i.get<AppConfig>()); });
  injector.addLazySingleton<SharedPreferencesService>(
      [](Injector& i) { return std::make_shared<SharedPreferencesService>(*i.get<AppConfig>()); });
  injector.addLazySingleton<RouteRepository>([](Injector& i) {
    return std::make_shared<RouteRepository>(i.get<SharedPreferencesService>(),
                                             *i.get<AppConfig>());
  });
  injector.addLazySingleton<ThemeController>([](Injector& i) {
    return std::make_shared<ThemeController>(i.get<SharedPreferencesService>());
  });
  injector.addLazySingleton<LocaleController>([](Injector& i) {
    return std::make_shared<LocaleController>(*i.get<AppConfig>(), i.get<AppLogger>(),
                                              i.get<SharedPreferencesService>());
  });
}

}  // namespace velmora::tessel
