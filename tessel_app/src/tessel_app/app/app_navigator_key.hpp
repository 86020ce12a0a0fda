#pragma once

#include "tessel_app/app/navigator.hpp"

#include <QPointer>

namespace velmora::tessel {

// Where the mounted navigator is found; empty until the routed frame exists.
struct AppNavigatorKey {
  QPointer<Navigator> navigator;
};

}  // namespace velmora::tessel
