/*
 * Runs the plugin client library against a host messenger in one process. Messages wait in a queue
 * until a test drains it, which lets the tests check both that nothing is delivered early and what
 * arrives afterwards. They cover calls in both directions, channels without a handler, undecodable
 * bytes, plugin destruction and an event stream from listen to cancel.
 */
#include "channels/host_messenger.hpp"
#include "channels/plugin_client.hpp"

#include <gtest/gtest.h>

namespace velmora::channels {
namespace {

// A global, because the plugin is destroyed along with its registrar, where the test holds no
// pointer to it. The test that checks it resets it first.
bool pluginDestroyed = false;

class EchoPlugin final : public Plugin {
 public:
  ~EchoPlugin() override { pluginDestroyed = true; }
};

// What a plugin's exported registration function does.
void registerEchoPlugin(VelmoraPluginRegistrarRef handle) {
  auto& registrar = PluginRegistrarWindows::forHandle(handle);
  // A local is enough: the handler is stored by messenger and name and stays when this object
  // goes.
  MethodChannel channel(registrar.messenger(), "test/echo");
  channel.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    if (call.method == "echo") {
      result->success(call.arguments);
      result->success("a second reply is dropped");
    } else if (call.method == "fail") {
      result->error("SIGN_ERROR", "NCryptSignHash failed");
    }
    // Anything else: the result goes unanswered and says "not implemented".
  });
  registrar.addPlugin(std::make_unique<EchoPlugin>());
}

class MessengerTest : public ::testing::Test {
 protected:
  // Makes one complete round trip. The reply callback writes to a local by reference, so the queue
  // has to be drained before returning; the result is empty if no reply came.
  std::optional<MethodReply> call(const std::string& method, const EncodableValue& args) {
    std::optional<MethodReply> reply;
    const bool sent =
        messenger_.send("test/echo", encodeMethodCall({method, args}),
                        [&](std::vector<std::uint8_t> bytes) { reply = decodeReply(bytes); });
    EXPECT_TRUE(sent);
    EXPECT_FALSE(reply.has_value()) << "delivered outside the dispatcher";
    dispatcher_.drain();
    return reply;
  }

  // Declared before the messenger that is built from it, so it is also destroyed after it.
  QueueDispatcher dispatcher_;
  HostMessenger messenger_{dispatcher_};
};

TEST_F(MessengerTest, CallsAndRepliesTravelThroughTheDispatcher) {
  pluginDestroyed = false;
  // On the heap so that the test can destroy it halfway and watch the plugin go.
  auto registrar = std::make_unique<HostRegistrar>(messenger_);
  registerEchoPlugin(registrar->ref());

  const EncodableValue args = EncodableMap{{"keyId", std::vector<std::uint8_t>{1, 2}}};
  EXPECT_EQ(call("echo", args), MethodReply::success(args));
  EXPECT_EQ(call("fail", {}), MethodReply::error("SIGN_ERROR", "NCryptSignHash failed"));
  // No branch matches, so the unanswered result is destroyed when the handler returns, and its
  // destructor sends the empty reply.
  EXPECT_EQ(call("Initialize", {})->kind, MethodReply::Kind::notImplemented);

  // Bytes that are not a method call get an error reply, not a crash.
  std::optional<MethodReply> garbage;
  // 07 announces a string and 09 its length, but no bytes follow. The decoder reports a truncated
  // message, which onMessage turns into an error reply.
  messenger_.send("test/echo", {0x07, 0x09},
                  [&](std::vector<std::uint8_t> bytes) { garbage = decodeReply(bytes); });
  dispatcher_.drain();
  ASSERT_TRUE(garbage);
  EXPECT_EQ(garbage->errorCode, "DECODE_ERROR");

  // The registrar's destruction destroys the plugin it owns.
  registrar.reset();
  // Reached through the destruction handler set by forHandle, which erases the registrar from its
  // map.
  EXPECT_TRUE(pluginDestroyed);
}

TEST_F(MessengerTest, NobodyListeningIsReportedToBothSides) {
  EXPECT_FALSE(messenger_.send("nobody", encodeMethodCall({"x", {}}), nullptr));
  std::optional<MethodReply> reply;
  MethodChannel(messenger_.ref(), "nobody").invokeMethod("x", {}, [&](MethodReply r) {
    reply = r;
  });
  // No drain is needed: a refused send makes invokeMethod run the callback before it returns.
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->errorCode, "MISSING_PLUGIN");

  // A plugin calling the application: the application's handler answers.
  messenger_.setHandler("app/menu", [](std::vector<std::uint8_t> message, ReplyCallback respond) {
    EXPECT_EQ(decodeMethodCall(message).method, "openPreferences");
    respond(encodeReply(MethodReply::success(true)));
  });
  std::optional<MethodReply> answer;
  MethodChannel(messenger_.ref(), "app/menu")
      .invokeMethod("openPreferences", {}, [&](MethodReply r) { answer = r; });
  dispatcher_.drain();
  // The reply bytes are 00 01: the success envelope, then the type byte for true.
  EXPECT_EQ(answer, MethodReply::success(true));
}

TEST_F(MessengerTest, EventChannelStreamsEventsAfterListenUntilTheEnd) {
  std::unique_ptr<EventSink> sink;
  bool cancelled = false;
  EventChannel(messenger_.ref(), "test/events")
      .setStreamHandler({[&](const EncodableValue&, std::unique_ptr<EventSink> given) {
                           sink = std::move(given);
                           // An empty optional accepts the listener, which the caller sees as a
                           // success reply holding null.
                           return std::optional<MethodReply>();
                         },
                         [&](const EncodableValue&) {
                           cancelled = true;
                           return std::optional<MethodReply>();
                         }});
  // The application listens for events on the same channel name.
  std::vector<std::vector<std::uint8_t>> received;
  // The two directions don't collide: a send from the host reaches the plugin's stream handler,
  // while the sink's events arrive here.
  messenger_.setHandler("test/events", [&](std::vector<std::uint8_t> message, ReplyCallback) {
    received.push_back(std::move(message));
  });
  std::optional<MethodReply> listenReply;
  messenger_.send("test/events", encodeMethodCall({"listen", {}}),
                  [&](std::vector<std::uint8_t> bytes) { listenReply = decodeReply(bytes); });
  dispatcher_.drain();
  EXPECT_EQ(listenReply, MethodReply::success({}));
  // Stops the test here if no sink was handed over, since the next lines dereference it.
  ASSERT_NE(sink, nullptr);

  sink->success("update-available");
  sink->error("UPDATE_ERROR", "feed unreachable");
  sink->endOfStream();
  dispatcher_.drain();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(decodeReply(received[0]), MethodReply::success("update-available"));
  EXPECT_EQ(decodeReply(received[1]).errorCode, "UPDATE_ERROR");
  // The end of the stream is a message without even an envelope byte, so it is checked raw instead
  // of being decoded.
  EXPECT_TRUE(received[2].empty());
  // Ending the stream from the plugin side doesn't run onCancel; only a "cancel" call does.
  EXPECT_FALSE(cancelled);
  messenger_.send("test/events", encodeMethodCall({"cancel", {}}), nullptr);
  dispatcher_.drain();
  EXPECT_TRUE(cancelled);
}

}  // namespace
}  // namespace velmora::channels
