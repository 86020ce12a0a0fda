/*
 * Builds the injector the application runs on: core bindings first, then the navigator key, then
 * the route table. Each route pairs a path with a function that makes its screen, so no screen is
 * created here.
 */
#include "app/app_module.hpp"

#include "tessel_app/app/app_navigation.hpp"
#include "tessel_app/core/controllers/locale_controller.hpp"
#include "tessel_app/core/controllers/theme_controller.hpp"
#include "views/home_screen.hpp"
#include "views/settings/settings_screen.hpp"

namespace velmora::direzezoz {

std::shared_ptr<tessel::Injector> dirEzezozAppModule(
    std::shared_ptr<tessel::AppNavigatorKey> navigatorKey) {
  auto injector = std::make_shared<tessel::Injector>();
  tessel::tesselStandaloneCoreModule(*injector);
  injector->addInstance(std::move(navigatorKey));
  auto routes = std::make_shared<AppRoutes>();
  routes->routes.push_back({QStringLiteral("/"), [] { return new HomeScreen; },
                            tessel::Navigator::Transition::standard, 0});
  // Settings slide in from the right, one full width, in 300 ms.
  routes->routes.push_back({QStringLiteral("/settings"),
                            [] {
                              // Looked up when the route is built, not now: runDirEzezozDesktop
                              // gives this injector to App::setInjector only after this function
                              // has returned.
                              return new SettingsScreen(
                                  tessel::App::get<tessel::LocaleController>(),
                                  tessel::App::get<tessel::ThemeController>());
                            },
                            tessel::Navigator::Transition::slideFromRight, 300});
  injector->addInstance(std::move(routes));
  return injector;
}

}  // namespace velmora::direzezoz
