/*
 * Stores the route through the preferences, whose init() must have finished; a skipped route
 * leaves the earlier one in place.
 */
#include "tessel_app/core/repositories/route_repository.hpp"

namespace velmora::tessel {

QCoro::Task<void> RouteRepository::setLastRoute(QString route) {
  if (route.contains(QStringLiteral("error")) || route.startsWith(QStringLiteral("/auth/"))) {
    co_return;
  }
  co_await preferences_->setString(QStringLiteral("kLastRoute"), route);
}

}  // namespace velmora::tessel
