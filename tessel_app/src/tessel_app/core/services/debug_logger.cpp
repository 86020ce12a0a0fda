/*
 * Passes messages to the developer log at info level, under the logger's own name or, for caught
 * errors, the fixed name AppLoggerDebug with message "logError".
 */
#include "tessel_app/core/services/debug_logger.hpp"

#include "devlog/dev_log.hpp"

namespace velmora::tessel {

void DebugLogger::log(std::string_view message, std::optional<std::string_view> error,
                      std::optional<std::string_view> stackTrace) const {
  devlog::log(message, name_, devlog::kLevelInfo, error, stackTrace);
}

void AppLoggerDebug::logError(std::string_view error, std::string_view stackTrace) {
  devlog::log("logError", "AppLoggerDebug", devlog::kLevelInfo, error, stackTrace);
}

}  // namespace velmora::tessel
