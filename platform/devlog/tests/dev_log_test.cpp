/*
 * Checks what a capture holds after log calls: the fields of each entry, and which entries fall
 * within its lifetime.
 */
#include "devlog/dev_log.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace velmora::devlog {
namespace {

TEST(DevLog, CaptureRecordsNameLevelAndErrorOfEachEntry) {
  Capture capture;
  log("first", "sigcard");
  warning("second", "sigcard", "boom");
  const auto entries = capture.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "sigcard");
  EXPECT_EQ(entries[0].level, kLevelInfo);
  EXPECT_FALSE(entries[0].error.has_value());
  EXPECT_EQ(entries[1].level, kLevelWarning);
  EXPECT_EQ(entries[1].error, "boom");
  EXPECT_TRUE(capture.contains("seco"));
}

TEST(DevLog, NestedCapturesSeeOnlyTheirOwnLifetimeAndOtherThreads) {
  Capture outer;
  log("before", "t");
  {
    Capture inner;
    std::thread worker([] { log("from worker", "t"); });
    // Joined first, so the worker's entry is already recorded when messages() is read.
    worker.join();
    EXPECT_EQ(inner.messages(), std::vector<std::string>{"from worker"});
  }
  // The inner capture has left the list by now, so only the outer one gets this entry.
  log("after", "t");
  EXPECT_EQ(outer.messages(), (std::vector<std::string>{"before", "from worker", "after"}));
}

}  // namespace
}  // namespace velmora::devlog
