#pragma once

// A named logger over the developer log; the core services each have one.

#include <optional>
#include <string>
#include <string_view>

namespace velmora::tessel {

class DebugLogger {
 public:
  explicit DebugLogger(std::string name) : name_(std::move(name)) {}

  void log(std::string_view message, std::optional<std::string_view> error = std::nullopt,
           std::optional<std::string_view> stackTrace = std::nullopt) const;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// The application's logger of caught errors.
class AppLogger {
 public:
  virtual ~AppLogger() = default;
  virtual void logError(std::string_view error, std::string_view stackTrace) = 0;
};

class AppLoggerDebug final : public AppLogger {
 public:
  void logError(std::string_view error, std::string_view stackTrace) override;
};

}  // namespace velmora::tessel
