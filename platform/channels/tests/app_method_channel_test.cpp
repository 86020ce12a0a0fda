// The application's awaitable calls over the Qt event loop, against a
// handler installed through the plugin client library.
#include "channels/app_method_channel.hpp"
#include "channels/plugin_client.hpp"
#include "channels/qt_dispatcher.hpp"

#include <QCoreApplication>
#include "testing/qt_run_task.hpp"

#include <gtest/gtest.h>
#include <QCoro/QCoroTask>

namespace velmora::channels {
namespace {

// Installs a plugin-side handler with one branch each for a value, an error and "not implemented",
// so that a test picks the outcome by method name.
class AppMethodChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PluginRegistrarWindows& registrar = PluginRegistrarWindows::forHandle(registrar_.ref());
    MethodChannel(registrar.messenger(), "test/echo")
        .setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
          if (call.method == "echo") {
            result->success(call.arguments);
          } else if (call.method == "fail") {
            result->error("STORE_ERROR", "CertOpenStore(MY) failed", EncodableValue(7));
          } else {
            result->notImplemented();
          }
        });
  }

  // The order of these members matters: each one is built from those above it, and destruction
  // runs in reverse.
  QtDispatcher dispatcher_{QCoreApplication::instance()};
  HostMessenger messenger_{dispatcher_};
  HostRegistrar registrar_{messenger_};
  AppMethodChannel channel_{"test/echo", &messenger_};
};

TEST_F(AppMethodChannelTest, ValueOrTheReplysError) {
  const EncodableValue args = EncodableMap{{EncodableValue("n"), EncodableValue(42)}};
  EXPECT_EQ(testing::runTask(channel_.invokeMethod("echo", args)), args);

  try {
    testing::runTask(channel_.invokeMethod("fail"));
    FAIL() << "no exception";
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.code(), "STORE_ERROR");
    EXPECT_EQ(e.message(), "CertOpenStore(MY) failed");
    EXPECT_EQ(e.details(), EncodableValue(7));
  }
  // The handler exists but answers "not implemented"; the next check has no handler at all. Both
  // reach the caller as the same exception.
  EXPECT_THROW(testing::runTask(channel_.invokeMethod("Initialize")), MissingPluginException);
  EXPECT_THROW(testing::runTask(AppMethodChannel("nobody", &messenger_).invokeMethod("x")),
               MissingPluginException);
  // Without a messenger of its own the channel uses the default one, if any.
  EXPECT_THROW(testing::runTask(AppMethodChannel("test/echo").invokeMethod("echo")),
               MissingPluginException);
  setDefaultMessenger(&messenger_);
  EXPECT_EQ(testing::runTask(AppMethodChannel("test/echo").invokeMethod("echo", EncodableValue(1))),
            EncodableValue(1));
  // The default outlives this test while messenger_ doesn't, so it must be cleared before the
  // fixture goes.
  setDefaultMessenger(nullptr);
}

TEST_F(AppMethodChannelTest, RepliesArriveOnTheEventLoopWithoutBlockingIt) {
  bool replied = false;
  // The lambda needs a name: the suspended coroutine still uses its captures, and a temporary
  // closure would be gone when it resumes.
  auto call = [&]() -> QCoro::Task<void> {
    co_await channel_.invokeMethod("echo");
    replied = true;
  };
  auto task = call();
  // A QCoro task starts running when called, so the body has already reached co_await here and is
  // suspended there.
  EXPECT_FALSE(replied) << "the reply did not wait for the event loop";
  testing::runTask(std::move(task));
  EXPECT_TRUE(replied);
}

}  // namespace
}  // namespace velmora::channels
