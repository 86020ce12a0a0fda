// Dates as PDF files write them (the signature's /M, a field's change
// date): read when they are dates the clock can hold, refused otherwise,
// never a wrapped-around time. The year 0000 comes from a fuzzed file.
#include "pdf/pdf_date.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace velmora::pdf {
namespace {

using namespace std::chrono;

TEST(PdfDate, ReadsWhatTheClockCanHoldAndRefusesTheRest) {
  struct Row {
    const char* text;
    std::optional<sys_seconds> expected;
  };
  const Row rows[] = {
      {"D:20261220013000Z", sys_days{2026y / December / 20} + 1h + 30min},
      {"D:20261220013000+02'00'", sys_days{2026y / December / 19} + 23h + 30min},
      {"D:2026", sys_days{2026y / January / 1}},
      {"D:16780101000000Z", sys_days{1678y / January / 1}},
      {"D:22611231000000Z", sys_days{2261y / December / 31}},
      // Outside the clock's 64-bit nanoseconds: no time, not a wrapped one.
      {"D:00000101000000Z", std::nullopt},
      {"D:00001231235959-23'59'", std::nullopt},
      {"D:16770101000000Z", std::nullopt},
      {"D:99991231235959Z", std::nullopt},
      // Not dates at all.
      {"D:20261331", std::nullopt},
      {"D:20260230", std::nullopt},
      {"D:20", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto parsed = parsePdfDate(row.text);
    ASSERT_EQ(parsed.has_value(), row.expected.has_value());
    if (row.expected) {
      EXPECT_EQ(time_point_cast<seconds>(*parsed), *row.expected);
    }
  }
}

}  // namespace
}  // namespace velmora::pdf
