#pragma once

// The dependency container: fixed instances and lazy singletons by type, in
// the order they were bound. A lazy singleton is built at its first lookup.

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace velmora::tessel {

// No binding for the type that was asked for.
class BindingNotFound : public std::runtime_error {
 public:
  explicit BindingNotFound(const std::string& type)
      : std::runtime_error("No binding registered for " + type) {}
};

class Injector {
 public:
  template <typename T>
  void addInstance(std::shared_ptr<T> instance) {
    add(
        typeid(T), [instance](Injector&) { return std::shared_ptr<void>(instance); }, true);
  }
  template <typename T>
  void addLazySingleton(std::function<std::shared_ptr<T>(Injector&)> build) {
    add(
        typeid(T), [build](Injector& injector) { return std::shared_ptr<void>(build(injector)); },
        false);
  }

  // Throws BindingNotFound when the type is not bound.
  template <typename T>
  std::shared_ptr<T> get() {
    return std::static_pointer_cast<T>(resolve(typeid(T)));
  }
  template <typename T>
  bool isBound() const {
    return bindings_.count(typeid(T)) != 0;
  }
  // The bound types' names in binding order (for diagnostics and tests).
  const std::vector<std::string>& bindingOrder() const { return order_; }

 private:
  struct Binding {
    std::function<std::shared_ptr<void>(Injector&)> build;
    std::shared_ptr<void> instance;
  };
  void add(const std::type_info& type, std::function<std::shared_ptr<void>(Injector&)> build,
           bool eager);
  std::shared_ptr<void> resolve(const std::type_info& type);

  std::map<std::type_index, Binding> bindings_;
  std::vector<std::string> order_;
};

// The core bindings shared by the maker's applications.
void tesselStandaloneCoreModule(Injector& injector);

}  // namespace velmora::tessel
