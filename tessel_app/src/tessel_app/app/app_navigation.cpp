/*
 * Gives static access to one shared injector and, through it, to the mounted navigator. A
 * navigation call goes from the injector to its AppNavigatorKey and on to the Navigator.
 * setInjector must come first and a navigator must be mounted, or these calls throw StateError.
 */
#include "tessel_app/app/app_navigation.hpp"

#include "tessel_app/app/app_navigator_key.hpp"
#include "tessel_app/core/repositories/route_repository.hpp"

namespace velmora::tessel {
namespace {

std::shared_ptr<Injector>& installed() {
  static std::shared_ptr<Injector> injector;
  return injector;
}

}  // namespace

void App::setInjector(std::shared_ptr<Injector> injector) { installed() = std::move(injector); }

Injector& App::injector() {
  if (!installed()) throw StateError("App: the dependency module is not set up");
  return *installed();
}

Navigator& App::ctx() {
  // A missing binding and a navigator already destroyed end in the same error; QPointer turns null
  // in the second case.
  std::shared_ptr<AppNavigatorKey> key = tryGet<AppNavigatorKey>();
  if (!key || key->navigator.isNull()) {
    throw StateError("App navigation: navigator ещё не смонтирован");
  }
  return *key->navigator;
}

QString App::currentPath() { return ctx().currentPath(); }

QCoro::Task<QVariant> App::pushNamed(QString route) {
  QVariant result = co_await ctx().push(route);
  // Reached only after the page has closed, so nested pushes are recorded innermost first.
  setLastRoute(route);
  co_return result;
}

void App::pop() { ctx().pop(); }

bool App::isSystemRoute(const QString& path) {
  return path.startsWith(QStringLiteral("/error")) || path.startsWith(QStringLiteral("/auth")) ||
         path.startsWith(QStringLiteral("/onboarding"));
}

void App::setLastRoute(const QString& route) {
  if (isSystemRoute(route)) return;
  if (auto routes = tryGet<RouteRepository>()) routes->setLastRoute(route);  // not waited for
}

}  // namespace velmora::tessel
