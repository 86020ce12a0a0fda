#pragma once

// The application's bindings: the core module, the navigator key and the routes.

#include "tessel_app/app/app_navigator_key.hpp"
#include "tessel_app/app/navigator.hpp"
#include "tessel_app/core/injector.hpp"

#include <memory>
#include <vector>

namespace velmora::direzezoz {

struct AppRoutes {
  std::vector<tessel::Navigator::Route> routes;
};

std::shared_ptr<tessel::Injector> dirEzezozAppModule(
    std::shared_ptr<tessel::AppNavigatorKey> navigatorKey);

}  // namespace velmora::direzezoz
