// The update feed and key as the build made them: a release build ignores
// the environment, a test build lets it point at the local lab. The same
// source is built both ways (see CMakeLists.txt).
#include "tessel_app_updater/updater/app_updater.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

// Named after the build it runs in, so that the two are told apart.
#if VELMORA_EXPECT_ENVIRONMENT_WINS
#define VELMORA_SETTINGS_SUITE TestBuildUpdateSettings
#else
#define VELMORA_SETTINGS_SUITE ReleaseBuildUpdateSettings
#endif

namespace velmora::tessel {
namespace {

TEST(VELMORA_SETTINGS_SUITE, OnlyATestBuildTakesTheFeedAndKeyFromTheEnvironment) {
  ::unsetenv("VELMORA_UPDATE_FEED_URL");
  ::unsetenv("VELMORA_UPDATE_PUBLIC_KEY");
  EXPECT_EQ(AppUpdater::defaultFeedUrl(), QStringLiteral("https://updates.example/built-feed"));
  EXPECT_EQ(AppUpdater::defaultPublicEdKey(), QStringLiteral("YnVpbHQta2V5"));

  // Someone who can set the user's environment offers their own feed and key.
  ::setenv("VELMORA_UPDATE_FEED_URL", "http://127.0.0.1:9/appcast", 1);
  ::setenv("VELMORA_UPDATE_PUBLIC_KEY", "YXR0YWNrZXIta2V5", 1);
#if VELMORA_EXPECT_ENVIRONMENT_WINS
  EXPECT_EQ(AppUpdater::defaultFeedUrl(), QStringLiteral("http://127.0.0.1:9/appcast"));
  EXPECT_EQ(AppUpdater::defaultPublicEdKey(), QStringLiteral("YXR0YWNrZXIta2V5"));
#else
  EXPECT_EQ(AppUpdater::defaultFeedUrl(), QStringLiteral("https://updates.example/built-feed"));
  EXPECT_EQ(AppUpdater::defaultPublicEdKey(), QStringLiteral("YnVpbHQta2V5"));
#endif
  // An empty value never counts, in either build.
  ::setenv("VELMORA_UPDATE_PUBLIC_KEY", "", 1);
  EXPECT_EQ(AppUpdater::defaultPublicEdKey(), QStringLiteral("YnVpbHQta2V5"));
  ::unsetenv("VELMORA_UPDATE_FEED_URL");
  ::unsetenv("VELMORA_UPDATE_PUBLIC_KEY");
}

}  // namespace
}  // namespace velmora::tessel
