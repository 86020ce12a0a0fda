/*
 * Converts between clock times and PDF date strings. Formatting writes local time with its offset
 * from UTC; parsing reads the fields from left to right through one shared position, then
 * subtracts the offset to reach UTC. Text that cannot be a date gives an empty result, not an
 * exception.
 */
#include "pdf/pdf_date.hpp"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace velmora::pdf {

std::string formatPdfDate(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&seconds, &local);
  const long offset = local.tm_gmtoff;
  // The sign is written separately, so hours and minutes are taken from the absolute value: -12600
  // seconds gives -03'30'.
  const long absolute = offset < 0 ? -offset : offset;
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "D:%04d%02d%02d%02d%02d%02d%c%02ld'%02ld'",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, offset < 0 ? '-' : '+', absolute / 3600, (absolute % 3600) / 60);
  return buffer;
}

std::optional<std::chrono::system_clock::time_point> parsePdfDate(std::string_view text) {
  if (text.starts_with("D:")) text.remove_prefix(2);
  std::size_t pos = 0;
  // A missing field yields `fallback` and leaves `pos` alone; one that starts with a digit but is
  // cut short or out of range yields nullopt.
  auto digits = [&](std::size_t count, int fallback, int low, int high) -> std::optional<int> {
    if (pos >= text.size() || !std::isdigit(static_cast<unsigned char>(text[pos]))) {
      return fallback;
    }
    if (text.size() - pos < count) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text[pos + i];
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      value = value * 10 + (c - '0');
    }
    pos += count;
    if (value < low || value > high) return std::nullopt;
    return value;
  };
  if (text.size() < 4) return std::nullopt;
  // Text without a leading digit gets year 0 here, which the clock's range check below turns away.
  const auto year = digits(4, 0, 0, 9999);
  const auto month = digits(2, 1, 1, 12);
  const auto day = digits(2, 1, 1, 31);
  const auto hour = digits(2, 0, 0, 23);
  const auto minute = digits(2, 0, 0, 59);
  const auto second = digits(2, 0, 0, 60);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  long offsetSeconds = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    const auto offsetHours = digits(2, 0, 0, 23);
    if (pos < text.size() && text[pos] == '\'') ++pos;
    const auto offsetMinutes = digits(2, 0, 0, 59);
    if (!offsetHours || !offsetMinutes) return std::nullopt;
    // Local time is ahead of UTC for '+', hence the later subtraction: 12:00 with +01'00' is 11:00
    // UTC.
    offsetSeconds = sign * (*offsetHours * 3600L + *offsetMinutes * 60L);
  }
  using namespace std::chrono;
  const year_month_day date{std::chrono::year{*year},
                            std::chrono::month{static_cast<unsigned>(*month)},
                            std::chrono::day{static_cast<unsigned>(*day)}};
  // Day 31 passes the field check in every month; without this test, 30 February 2024 would become
  // 1 March.
  if (!date.ok()) return std::nullopt;
  const sys_seconds utc =
      sys_days{date} + hours{*hour} + minutes{*minute} + seconds{*second} - seconds{offsetSeconds};
  // The clock counts nanoseconds in 64 bits (the years 1678 to 2261): a date
  // outside them (the year 0000 a file may write) is no time it can hold,
  // and no time anything was signed.
  constexpr auto earliest = duration_cast<seconds>(system_clock::duration::min()) + seconds{1};
  // The second of margin at both ends keeps the final cast to the clock's finer unit from
  // overflowing.
  constexpr auto latest = duration_cast<seconds>(system_clock::duration::max()) - seconds{1};
  if (utc.time_since_epoch() < earliest || utc.time_since_epoch() > latest) return std::nullopt;
  return time_point_cast<system_clock::duration>(utc);
}

}  // namespace velmora::pdf
