#pragma once

// The engine's lines in the developer log: one source name for every step,
// warnings at level 900, the rest at level 0.

#include "devlog/dev_log.hpp"

#include <string>
#include <string_view>

namespace velmora::sigcard::enginelog {

inline constexpr std::string_view kSource = "sigcard";

inline void info(const std::string& message) { devlog::log(message, kSource); }
inline void warn(const std::string& message) { devlog::warning(message, kSource); }

}  // namespace velmora::sigcard::enginelog
