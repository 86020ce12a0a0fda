#pragma once

// The application's bindings: the core module, the navigator key and the routes.

#include "app_navigator_key.hpp"
#include "injector.hpp"
#include "navigator.hpp"

#include <memory>
#include <vector>

namespace velmora::direzezoz {

struct AppRoutes {
  std::vector<tessel::Navigator::Route> routes;
};

std::shared_ptr<tessel::Injector> dirEzezozAppModule(
    std::shared_ptr<tessel::AppNavigatorKey> navigatorKey);

}  // namespace velmora::direzezoz
