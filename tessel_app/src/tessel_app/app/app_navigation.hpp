#pragma once

// What views reach from anywhere: the bound services and the navigation.

#include "tessel_app/app/state_error.hpp"
#include "tessel_app/core/injector.hpp"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>

#include <memory>

namespace velmora::tessel {

// Declared only: services reach the bound services through this header
// without pulling in the navigator's widgets.
class Navigator;

class App {
 public:
  App() = delete;

  // The container the application module filled; set once at start-up.
  static void setInjector(std::shared_ptr<Injector> injector);
  static Injector& injector();

  template <typename T>
  static std::shared_ptr<T> get() {
    return injector().get<T>();
  }
  // Absent when T is not bound (or nothing is set up yet).
  template <typename T>
  static std::shared_ptr<T> tryGet() {
    try {
      return get<T>();
    } catch (const StateError&) {
      return nullptr;
    } catch (const BindingNotFound&) {
      return nullptr;
    }
  }

  // The mounted navigator; StateError before it is mounted.
  static Navigator& ctx();
  static QString currentPath();
  // Opens the route and resolves when it closes; the route is then recorded
  // as the last one, unless it is a system route.
  static QCoro::Task<QVariant> pushNamed(QString route);
  static void pop();

  static bool isSystemRoute(const QString& path);

 private:
  static void setLastRoute(const QString& route);
};

}  // namespace velmora::tessel
