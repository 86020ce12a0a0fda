#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::pdf {

// "D:YYYYMMDDHHmmSS+HH'mm'" in the local time zone of `time`.
std::string formatPdfDate(std::chrono::system_clock::time_point time);

// A PDF date ("D:" optional, fields after the year optional, Z or +HH'mm' or
// -HH'mm' offset optional and taken as UTC when absent) as a point in time.
std::optional<std::chrono::system_clock::time_point> parsePdfDate(std::string_view text);

}  // namespace velmora::pdf
