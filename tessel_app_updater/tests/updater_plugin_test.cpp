// The updater plugin driven as the application drives it, through encoded
// calls on "tessel/app_updater", over a recording stand-in of the update
// framework's functions.
#include "channels/host_messenger.hpp"
#include "channels/standard_codec.hpp"
#include "recording_winsparkle.hpp"
#include "tessel_app_updater_plugin.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tessel_app_updater {
namespace {

using velmora::channels::EncodableMap;
using velmora::channels::EncodableValue;
using velmora::channels::MethodReply;

// Turns literal pairs into an encodable map, for arguments and for expected events alike. map({})
// is an empty map, which the plugin treats differently from an empty EncodableValue.
EncodableValue map(std::initializer_list<std::pair<const char*, EncodableValue>> entries) {
  EncodableMap result;
  for (const auto& [key, value] : entries) result.emplace(EncodableValue(key), value);
  return EncodableValue(std::move(result));
}

// A full configuration that the plugin accepts. The channel is passed along but leads to no
// framework call, as the list below shows.
const EncodableValue kConfig = map({{"feedUrl", "https://updates.example/appcast"},
                                    {"channel", "stable"},
                                    {"publicEdKey", "S2V5"},
                                    {"scheduledCheckIntervalSeconds", std::int32_t{86400}}});
// The calls one accepted setConfig makes, in order. The interval test replaces or erases the entry
// at index 2, so the interval has to stay third.
const std::vector<std::string> kConfigCalls = {"appcast https://updates.example/appcast",
                                               "key S2V5", "interval 86400",
                                               "version " VELMORA_APP_VERSION, "init"};

// Work queued for the platform thread waits in dispatcher_ until a test drains it, so each test
// decides when calls, replies and events are delivered.
class UpdaterPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gCalls.clear();
    gKeyAccepted = 1;
    registerWith(recordingApi(true));
  }
  // Registers a new plugin in place of the last one; nullopt stands for a framework that could not
  // be loaded. The assignment destroys the old registrar, and a configured plugin then records
  // "cleanup", so tests that compare calls reset registrar_ or clear gCalls first.
  void registerWith(std::optional<WinSparkleApi> api) {
    registrar_ = std::make_unique<velmora::channels::HostRegistrar>(messenger_);
    TesselAppUpdaterPlugin::registerPlugin(
        velmora::channels::PluginRegistrarWindows::forHandle(registrar_->ref()), std::move(api));
  }

  // Sends one encoded call and drains the queue until the answer is in. The callback writes to a
  // local variable, so it must run before this returns. A call without a reply is recorded as a
  // failure and comes back as notImplemented, which lets the test go on to its other checks.
  MethodReply call(const std::string& method, const EncodableValue& arguments = {}) {
    std::optional<MethodReply> reply;
    EXPECT_TRUE(messenger_.send(
        "tessel/app_updater", velmora::channels::encodeMethodCall({method, arguments}),
        [&](std::vector<std::uint8_t> bytes) { reply = velmora::channels::decodeReply(bytes); }));
    dispatcher_.drain();
    EXPECT_TRUE(reply.has_value()) << method << " got no reply";
    return reply.value_or(MethodReply::notImplemented());
  }

  // The ASSERT leaves only this helper when it fails; the calling test continues with an
  // unconfigured plugin. On success the calls of the configuration are cleared, so tests see only
  // their own.
  void configure() {
    ASSERT_EQ(call("setConfig", kConfig), MethodReply::success({}));
    gCalls.clear();
  }

  std::vector<EncodableValue> listen() {
    // The handler is in place before "listen" is sent, so no event can come before there is
    // someone to receive it. Events arrive in the same envelope as replies, hence decodeReply.
    messenger_.setHandler("tessel/app_updater/events", [this](std::vector<std::uint8_t> bytes,
                                                              velmora::channels::ReplyCallback) {
      events_.push_back(velmora::channels::decodeReply(bytes).value);
    });
    messenger_.send("tessel/app_updater/events",
                    velmora::channels::encodeMethodCall({"listen", EncodableValue()}), nullptr);
    dispatcher_.drain();
    // Returns a copy of what has come so far. Later events are found in events_.
    return events_;
  }

  velmora::channels::QueueDispatcher dispatcher_;
  velmora::channels::HostMessenger messenger_{dispatcher_};
  std::unique_ptr<velmora::channels::HostRegistrar> registrar_;
  std::vector<EncodableValue> events_;
};

MethodReply error(const char* code, const char* message) {
  return MethodReply::error(code, std::string(message));
}

// The check for a configuration comes before the method's name is looked at: even the unknown
// "foo" is answered with not_configured here, while a configured plugin answers it with
// notImplemented.
TEST_F(UpdaterPluginTest, EverythingButSetConfigWaitsForIt) {
  for (const char* method : {"checkForUpdates", "setAutomaticChecks", "foo"}) {
    EXPECT_EQ(call(method, map({{"userInitiated", true}})),
              error("not_configured", "Call setConfig first"))
        << method;
  }
  EXPECT_TRUE(gCalls.empty());
  // Destroys the plugin. Since "init" was never called, "cleanup" must not be either.
  registrar_.reset();
  EXPECT_TRUE(gCalls.empty()) << "cleanup without init";
}

// An empty key and a feed URL of the wrong type get the same answer as a missing one. The
// arguments are checked before the framework is touched, so no call is recorded for any of these
// cases.
TEST_F(UpdaterPluginTest, SetConfigArgumentErrors) {
  const std::pair<EncodableValue, MethodReply> cases[] = {
      {EncodableValue(), error("bad_args", "setConfig requires a map")},
      {EncodableValue("https://x"), error("bad_args", "setConfig requires a map")},
      {map({{"feedUrl", "https://x"}}), error("bad_args", "feedUrl and publicEdKey are required")},
      {map({{"feedUrl", "https://x"}, {"publicEdKey", ""}}),
       error("bad_args", "feedUrl and publicEdKey are required")},
      {map({{"feedUrl", std::int32_t{1}}, {"publicEdKey", "S2V5"}}),
       error("bad_args", "feedUrl and publicEdKey are required")},
  };
  for (const auto& [arguments, reply] : cases) {
    EXPECT_EQ(call("setConfig", arguments), reply) << velmora::channels::describe(arguments);
  }
  EXPECT_TRUE(gCalls.empty());
}

// The feed is set before the key is tried, and a refused key stops there: no interval, no version,
// no "init". The plugin stays open to another setConfig, which then runs the whole sequence from
// the start.
TEST_F(UpdaterPluginTest, RejectedKeyLeavesThePluginUnconfigured) {
  gKeyAccepted = 0;
  EXPECT_EQ(call("setConfig", kConfig), error("bad_key", "invalid EdDSA public key"));
  EXPECT_EQ(gCalls,
            (std::vector<std::string>{"appcast https://updates.example/appcast", "key S2V5"}));
  EXPECT_EQ(call("checkForUpdates"), error("not_configured", "Call setConfig first"));
  gKeyAccepted = 1;
  gCalls.clear();
  EXPECT_EQ(call("setConfig", kConfig), MethodReply::success({}));
  EXPECT_EQ(gCalls, kConfigCalls);
}

// The limit is 3600 seconds, inclusive: 3599 is dropped and 3600 is passed on. An interval that is
// too short or not a number does not fail the call; the framework is simply not told of one. For
// the 64-bit case, the low half of 0x180000000 is 0x80000000, which is -2147483648 as an int32.
TEST_F(UpdaterPluginTest, IntervalIsSetOnlyWhenAtLeastAnHour) {
  const std::pair<EncodableValue, bool> cases[] = {
      {EncodableValue(std::int32_t{600}), false},
      {EncodableValue(std::int32_t{3599}), false},
      {EncodableValue(std::int32_t{3600}), true},
      {EncodableValue(std::int64_t{86400}), true},
      // Of a 64-bit integer the low 32 bits count: this one is negative.
      {EncodableValue(std::int64_t{0x1'8000'0000}), false},
      {EncodableValue("86400"), false},
  };
  for (const auto& [interval, set] : cases) {
    // Destroyed before the list is cleared, so that the "cleanup" of the previous round's plugin
    // does not end up in this round's calls.
    registrar_.reset();
    gCalls.clear();
    registerWith(recordingApi(true));
    EncodableMap arguments = kConfig.get<EncodableMap>();
    arguments[EncodableValue("scheduledCheckIntervalSeconds")] = interval;
    ASSERT_EQ(call("setConfig", EncodableValue(arguments)), MethodReply::success({}));
    std::vector<std::string> expected = kConfigCalls;
    if (set) {
      // The number is read with the width it was stored in, since get has to name the type the
      // value holds.
      expected[2] =
          "interval " + std::to_string(interval.is<std::int32_t>() ? interval.get<std::int32_t>()
                                                                   : interval.get<std::int64_t>());
    } else {
      expected.erase(expected.begin() + 2);
    }
    EXPECT_EQ(gCalls, expected) << velmora::channels::describe(interval);
  }
}

TEST_F(UpdaterPluginTest, ConfiguredPluginAnswersEachMethod) {
  configure();
  // Uses another feed and key, so that applying them would show up in gCalls.
  EXPECT_EQ(call("setConfig", map({{"feedUrl", "https://other"}, {"publicEdKey", "T3RoZXI="}})),
            MethodReply::success({}));
  EXPECT_TRUE(gCalls.empty()) << "a second setConfig is acknowledged and ignored";

  struct Case {
    const char* method;
    EncodableValue arguments;
    MethodReply reply;
    std::vector<std::string> calls;
  };
  // Only a real boolean counts. A userInitiated of "yes" or none at all checks without UI, and an
  // enabled of 0 or none at all turns the checks on. The interval follows the same hour limit as
  // in setConfig: 7200 is passed on after the switch, 100 is dropped without an error.
  const Case cases[] = {
      {"checkForUpdates",
       map({{"userInitiated", true}}),
       MethodReply::success({}),
       {"check with ui"}},
      {"checkForUpdates",
       map({{"userInitiated", false}}),
       MethodReply::success({}),
       {"check without ui"}},
      {"checkForUpdates", EncodableValue(), MethodReply::success({}), {"check without ui"}},
      {"checkForUpdates",
       map({{"userInitiated", "yes"}}),
       MethodReply::success({}),
       {"check without ui"}},
      {"setAutomaticChecks", map({}), MethodReply::success({}), {"automatic 1"}},
      {"setAutomaticChecks", map({{"enabled", false}}), MethodReply::success({}), {"automatic 0"}},
      {"setAutomaticChecks",
       map({{"enabled", std::int32_t{0}}}),
       MethodReply::success({}),
       {"automatic 1"}},
      {"setAutomaticChecks",
       map({{"enabled", false}, {"intervalSeconds", std::int32_t{7200}}}),
       MethodReply::success({}),
       {"automatic 0", "interval 7200"}},
      {"setAutomaticChecks",
       map({{"intervalSeconds", std::int32_t{100}}}),
       MethodReply::success({}),
       {"automatic 1"}},
      {"setAutomaticChecks",
       EncodableValue(true),
       error("bad_args", "setAutomaticChecks requires a map"),
       {}},
      {"foo", EncodableValue(), MethodReply::notImplemented(), {}},
  };
  for (const auto& c : cases) {
    // All cases run on one configured plugin, so each starts from an empty list.
    gCalls.clear();
    EXPECT_EQ(call(c.method, c.arguments), c.reply)
        << c.method << velmora::channels::describe(c.arguments);
    EXPECT_EQ(gCalls, c.calls) << c.method << velmora::channels::describe(c.arguments);
  }
  // This plugin did reach "init", so destroying it has to release the framework.
  registrar_.reset();
  EXPECT_EQ(gCalls.back(), "cleanup");
}

// A digest as the framework hands it over: 32 bytes, none of them alike.
std::vector<std::uint8_t> digestBytes(std::size_t size = 32) {
  std::vector<std::uint8_t> bytes(size);
  // Counts up from 0xA0: 32 bytes end at 0xBF, and a 33rd would be 0xC0. A shifted, shortened or
  // repeated byte therefore shows in a comparison.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
  return bytes;
}

TEST_F(UpdaterPluginTest, FrameworkReportsBecomeEventsOnThePlatformThread) {
  configure();
  // Listening comes before the check, because checkStarted is sent as soon as the check is
  // requested.
  listen();
  call("checkForUpdates", map({{"userInitiated", true}}));
  ASSERT_NE(gVerified, nullptr);
  EXPECT_EQ(gReady, nullptr) << "both would announce the same update twice";
  // The framework reports from a thread of its own.
  std::thread([] {
    gFound("0.2.0", "https://updates.example/a.bin");
    // Progress is sent on in whole percents and a repeated percent is dropped: 0.001 and 0.004 are
    // both 0, 0.5 and 0.504 are both 50, so five reports become three events.
    for (double p : {0.001, 0.004, 0.5, 0.504, 1.0}) gProgress(p);
    // Lives only until this thread's function ends, before the queue is drained, so the plugin has
    // to copy the bytes during the callback.
    const auto digest = digestBytes();
    gVerified("0.2.0", "/home/u/Downloads/a.bin", digest.data(), digest.size());
    gErrorMessage("The update feed answered HTTP 503");
    gNotFound("0.1.0");
  }).join();
  // The reports only queued their events; they are delivered here, on the test's thread, in the
  // order they were made.
  dispatcher_.drain();
  const std::vector<EncodableValue> expected = {
      map({{"type", "checkStarted"}, {"userInitiated", true}}),
      map({{"type", "updateAvailable"},
           {"version", "0.2.0"},
           {"downloadUrl", "https://updates.example/a.bin"}}),
      map({{"type", "updateDownloadProgress"}, {"progress", 0.0}}),
      map({{"type", "updateDownloadProgress"}, {"progress", 0.5}}),
      map({{"type", "updateDownloadProgress"}, {"progress", 1.0}}),
      map({{"type", "updateReadyToInstall"},
           {"version", "0.2.0"},
           {"filePath", "/home/u/Downloads/a.bin"},
           {"sha256", digestBytes()}}),
      map({{"type", "updateError"}, {"message", "The update feed answered HTTP 503"}}),
      map({{"type", "noUpdateAvailable"}, {"currentVersion", "0.1.0"}}),
  };
  EXPECT_EQ(events_, expected);

  // After "cancel" nothing more is sent.
  messenger_.send("tessel/app_updater/events",
                  velmora::channels::encodeMethodCall({"cancel", EncodableValue()}), nullptr);
  // The cancellation has to be handled before the next report, or that report would still find a
  // listener.
  dispatcher_.drain();
  gNotFound("0.1.0");
  dispatcher_.drain();
  EXPECT_EQ(events_.size(), expected.size());
}

// The digest reaches the application byte for byte as the framework gave
// it, or not at all: a library without the verified callback, or a digest
// of another length, gives a ready event the application installs nothing from.
TEST_F(UpdaterPluginTest, ReadyEventCarriesTheFrameworksDigestOrNone) {
  const EncodableMap withoutDigest =
      map({{"type", "updateReadyToInstall"}, {"version", "0.2.0"}, {"filePath", "/d/a.deb"}})
          .get<EncodableMap>();
  EncodableMap withDigest = withoutDigest;
  // The two expected events differ in this key alone. Without a digest the key is absent, not null
  // or empty.
  withDigest[EncodableValue("sha256")] = EncodableValue(digestBytes());
  const std::vector<std::uint8_t> shortDigest = digestBytes(31);
  const std::vector<std::uint8_t> longDigest = digestBytes(33);
  // The cases below keep raw pointers into these three vectors, so they must outlive the table.
  const std::vector<std::uint8_t> digest = digestBytes();
  struct Case {
    const char* name;
    bool verifiedCallback;
    const std::uint8_t* sha256;
    std::size_t size;
    EncodableMap event;
  };
  // A digest needs both the right length and a pointer: the case with a null pointer claims 32
  // bytes and still gives none. A digest that is refused costs only its key; the ready event
  // itself is still sent.
  const Case cases[] = {
      {"the digest", true, digest.data(), digest.size(), withDigest},
      {"31 bytes", true, shortDigest.data(), shortDigest.size(), withoutDigest},
      {"33 bytes", true, longDigest.data(), longDigest.size(), withoutDigest},
      {"no bytes", true, nullptr, 32, withoutDigest},
      {"an older library", false, nullptr, 0, withoutDigest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    registrar_.reset();
    registerWith(recordingApi(true, c.verifiedCallback));
    configure();
    // events_ belongs to the fixture and would still hold the events of the case before.
    events_.clear();
    listen();
    std::thread([&c] {
      if (c.verifiedCallback) {
        gVerified("0.2.0", "/d/a.deb", c.sha256, c.size);
      } else {
        // Inside the thread's function a failed ASSERT returns from that function only, which is
        // enough to avoid calling a null pointer.
        ASSERT_NE(gReady, nullptr) << "an older library still reports through the ready callback";
        gReady("0.2.0", "/d/a.deb");
      }
    }).join();
    dispatcher_.drain();
    // Exactly one event for each report, whichever callback brought it.
    EXPECT_EQ(events_, std::vector<EncodableValue>{EncodableValue(c.event)});
  }
}

TEST_F(UpdaterPluginTest, FrameworkWithoutDataCallbacksStillReports) {
  registerWith(recordingApi(false));
  // recordingApi clears only gReady and gVerified, so a pointer left by an earlier test would pass
  // the check below. It is cleared before setConfig, which is where the plugin hands over its
  // callbacks.
  gPlainNotFound = nullptr;
  ASSERT_EQ(call("setConfig", kConfig), MethodReply::success({}));
  ASSERT_NE(gPlainNotFound, nullptr);
  listen();
  // The plain callbacks carry no data, so the plugin supplies its own: the version it was built
  // with and a fixed error text.
  gPlainNotFound();
  gPlainError();
  dispatcher_.drain();
  EXPECT_EQ(events_,
            (std::vector<EncodableValue>{
                map({{"type", "noUpdateAvailable"}, {"currentVersion", VELMORA_APP_VERSION}}),
                map({{"type", "updateError"}, {"message", "The update check failed"}})}));
}

// Registering without a framework succeeds; the failure is reported as the answer to setConfig,
// where the application can show it. The plugin then counts as not configured.
TEST_F(UpdaterPluginTest, MissingFrameworkFailsSetConfig) {
  registerWith(std::nullopt);
  EXPECT_EQ(call("setConfig", kConfig),
            error("winsparkle_missing", "The update framework WinSparkle could not be loaded"));
  EXPECT_EQ(call("checkForUpdates"), error("not_configured", "Call setConfig first"));
}

}  // namespace
}  // namespace tessel_app_updater
