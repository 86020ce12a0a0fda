// The application's token client against a plugin stand-in on the channel,
// installed through the plugin client library and answering when the test says.
#include "channel/certificate_wire.hpp"
#include "channel/method_channel_sig_card.hpp"
#include "channels/plugin_client.hpp"
#include "channels/qt_dispatcher.hpp"
#include "exceptions/sig_card_exception.hpp"
#include "exceptions/usage_errors.hpp"
#include "sigcard/sig_card.hpp"
#include "sigcard_windows/sigcard_windows.hpp"
#include "testing/qt_run_task.hpp"

#include <gtest/gtest.h>
#include <QCoreApplication>

#include <deque>

namespace velmora::sigcard {
namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodCall;
using channels::MethodResult;
using channels::PlatformException;
using testing::runTask;

// The plugin side of a channel: records each call and keeps its reply object
// so the test decides when and how it is answered.
class PluginStandIn {
 public:
  PluginStandIn(channels::HostRegistrar& registrar, const std::string& channel) {
    auto& pluginRegistrar = channels::PluginRegistrarWindows::forHandle(registrar.ref());
    channels::MethodChannel(pluginRegistrar.messenger(), channel)
        .setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
          calls.push_back(call);
          if (autoReply) {
            autoReply(call, *result);
          } else {
            pending.push_back(std::move(result));
          }
        });
  }

  // Looked up on each call, so a test can switch modes midway. When set, it answers inside the
  // handler; when empty, the reply object is parked in `pending`.
  std::function<void(const MethodCall&, MethodResult&)> autoReply;
  std::vector<MethodCall> calls;
  // Owns the unanswered replies, oldest first. A test answers `front()` and then clears the queue,
  // so that the next size check counts only new messages.
  std::deque<std::unique_ptr<MethodResult>> pending;
};

// Runs a fixed number of passes instead of waiting for a result, so it also returns while a reply
// is deliberately held back. Several passes let work posted by one event run in a later one.
void drainEvents() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Member order matters: each member is built from an earlier one, and destruction runs in reverse,
// so the client goes before the messenger it points to. The QCoreApplication must exist before the
// fixture is constructed.
class ClientTest : public ::testing::Test {
 protected:
  channels::QtDispatcher dispatcher_{QCoreApplication::instance()};
  channels::HostMessenger messenger_{dispatcher_};
  channels::HostRegistrar registrar_{messenger_};
  PluginStandIn plugin_{registrar_, "sigcard_windows"};
  SigcardWindows client_{&messenger_};
};

int countCalls(const PluginStandIn& plugin, const std::string& method) {
  return static_cast<int>(std::count_if(plugin.calls.begin(), plugin.calls.end(),
                                        [&](const MethodCall& c) { return c.method == method; }));
}

// Holds the reply back so that two callers overlap, first on a failure and then on a success, and
// afterwards checks when a settled client sends again.
TEST_F(ClientTest, ConcurrentInitializeCallsShareOneMessageAndItsFailure) {
  int failures = 0;
  std::string codes;
  // The captures belong to the lambda object, not to the coroutine frame, so `caller` has to be a
  // named variable that outlives both tasks. Catching inside the coroutine lets each caller record
  // its own failure.
  auto caller = [&]() -> QCoro::Task<void> {
    try {
      co_await client_.initialize();
    } catch (const PlatformException& e) {
      ++failures;
      codes += e.code() + ";";
    }
  };
  // A QCoro task starts running when it is called, so both callers are already waiting before any
  // event is processed.
  auto first = caller();
  auto second = caller();
  drainEvents();
  EXPECT_EQ(countCalls(plugin_, "initialize"), 1);
  // An assertion that stops the test, because `front()` on an empty deque is undefined.
  ASSERT_EQ(plugin_.pending.size(), 1u);
  plugin_.pending.front()->error("PROVIDER_ERROR", "NCryptOpenStorageProvider failed: -1");
  plugin_.pending.clear();
  drainEvents();
  EXPECT_EQ(failures, 2);
  EXPECT_EQ(codes, "PROVIDER_ERROR;PROVIDER_ERROR;");

  // After the failure the next call sends again; two waiting callers share its success.
  int done = 0;
  auto succeeding = [&]() -> QCoro::Task<void> {
    co_await client_.initialize();
    ++done;
  };
  auto third = succeeding();
  auto fourth = succeeding();
  drainEvents();
  ASSERT_EQ(plugin_.pending.size(), 1u);
  plugin_.pending.front()->success();
  plugin_.pending.clear();
  drainEvents();
  EXPECT_EQ(done, 2);
  // One message for the failed round plus one for the shared success makes 2, although four
  // callers have asked.
  EXPECT_EQ(countCalls(plugin_, "initialize"), 2);
  // From here on `runTask` needs its task to finish, so replies can no longer wait for the test to
  // send them.
  plugin_.autoReply = [](const MethodCall&, MethodResult& result) { result.success(); };
  runTask(client_.initialize());  // initialised: nothing is sent
  EXPECT_EQ(countCalls(plugin_, "initialize"), 2);
  // dispose makes it uninitialised: initialize sends anew.
  runTask(client_.dispose());
  runTask(client_.initialize());
  // The dispose message does not disturb this count, since `countCalls` filters by method name: 2
  // + 1 = 3.
  EXPECT_EQ(countCalls(plugin_, "initialize"), 3);
}

TEST_F(ClientTest, CertificatesFromTheReply) {
  EncodableValue reply;
  // Captures `reply` by reference, so each later assignment changes what the next call receives.
  plugin_.autoReply = [&](const MethodCall&, MethodResult& result) { result.success(reply); };

  EXPECT_TRUE(runTask(client_.getCertificates()).empty());  // a reply without a value
  // Called without arguments, the client still sends its default filter, `onlyForSigning` set to
  // true.
  ASSERT_EQ(plugin_.calls.back().arguments,
            EncodableValue(EncodableMap{{EncodableValue("onlyForSigning"), EncodableValue(true)}}));
  reply = EncodableValue(EncodableList{});
  EXPECT_TRUE(runTask(client_.getCertificates()).empty());

  // Only the serial and the key id vary. Both are taken as raw channel values, so a test can pass
  // one of the wrong type.
  auto entry = [](EncodableValue serial, EncodableValue keyId) {
    EncodableMap map;
    map.emplace("keyId", std::move(keyId));
    map.emplace("subjectCN", "Ана Петровић");
    map.emplace("issuerCN", "Velmora Test CA");
    map.emplace("serialNumber", std::move(serial));
    map.emplace("notBefore", std::int64_t{1700000000000});
    // Milliseconds since the epoch, as the `notAfter` check below shows. The value is far beyond
    // 32 bits, hence the explicit 64-bit type.
    map.emplace("notAfter", std::int64_t{1893456000000});
    map.emplace("derData", std::vector<std::uint8_t>{0x30, 0x00});
    return EncodableValue(std::move(map));
  };
  // Covers the accepted spellings: hex digits in either case, and a key id sent as a byte vector
  // or as a list of integers.
  reply = EncodableValue(EncodableList{
      entry("00FF", std::vector<std::uint8_t>{1, 2}),
      entry("00ff", EncodableValue(EncodableList{EncodableValue(3), EncodableValue(4)}))});
  const std::vector<QesCertificate> certificates = runTask(client_.getCertificates());
  ASSERT_EQ(certificates.size(), 2u);
  // "00FF" is the bytes 00 FF; the leading zero byte is dropped, which leaves FF.
  EXPECT_EQ(certificates[0].serialNumber(), Bytes{0xFF});
  EXPECT_EQ(certificates[1].serialNumber(), Bytes{0xFF});
  EXPECT_EQ(certificates[0].keyId(), (Bytes{1, 2}));
  EXPECT_EQ(certificates[1].keyId(), (Bytes{3, 4}));
  EXPECT_EQ(certificates[0].subjectCN(), "Ана Петровић");
  EXPECT_EQ(certificates[0].notAfter(),
            TimePoint(std::chrono::milliseconds(std::int64_t{1893456000000})));

  // A value of the wrong form fails the whole call.
  for (const EncodableValue& bad :
       {EncodableValue(255), EncodableValue("0x1F"), EncodableValue("")}) {
    // The key id is valid here, so only the serial can cause the failure: an integer instead of a
    // string, for instance, or hex digits behind an "0x" prefix.
    reply = EncodableValue(EncodableList{entry(bad, std::vector<std::uint8_t>{1})});
    EXPECT_THROW(runTask(client_.getCertificates()), ChannelFormatError) << describe(bad);
  }
}

TEST_F(ClientTest, ErrorRepliesOfTheOtherCallsReachTheCallerUnmapped) {
  plugin_.autoReply = [](const MethodCall& call, MethodResult& result) {
    if (call.method == "isTokenAvailable") {
      result.success();  // no value: false
    } else {
      result.error("NOT_INITIALIZED", "Plugin not initialized");
    }
  };
  EXPECT_FALSE(runTask(client_.isTokenAvailable()));
  try {
    runTask(client_.getCertificates());
    // Reached only if nothing was thrown; without it a call that succeeds would pass unnoticed.
    FAIL();
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.code(), "NOT_INITIALIZED");
  }
  // The PIN count: an error reply is no count at all.
  EXPECT_EQ(runTask(client_.getPinRetryCount({1})), std::nullopt);
}

TEST_F(ClientTest, PinRetryCount) {
  EncodableValue reply;
  plugin_.autoReply = [&](const MethodCall&, MethodResult& result) { result.success(reply); };
  reply = EncodableValue(3);
  EXPECT_EQ(runTask(client_.getPinRetryCount({7})), 3);
  EXPECT_EQ(plugin_.calls.back().arguments,
            EncodableValue(EncodableMap{
                {EncodableValue("keyId"), EncodableValue(std::vector<std::uint8_t>{7})}}));
  // A reply without a value gives no count, which differs from 0, the number reported for a locked
  // PIN.
  reply = EncodableValue();
  EXPECT_EQ(runTask(client_.getPinRetryCount({7})), std::nullopt);
}

TEST_F(ClientTest, SignDataMapsErrorRepliesToTokenExceptions) {
  MethodCall lastCall;
  channels::MethodReply reply = channels::MethodReply::success({});
  plugin_.autoReply = [&](const MethodCall& call, MethodResult& result) {
    lastCall = call;
    if (reply.kind == channels::MethodReply::Kind::error) {
      // The message is optional in the stored reply, while `error` is given a plain string, so a
      // missing one becomes empty.
      result.error(reply.errorCode, reply.errorMessage.value_or(""));
    } else {
      result.success(reply.value);
    }
  };

  reply = channels::MethodReply::success(std::vector<std::uint8_t>{9, 8, 7});
  EXPECT_EQ(runTask(client_.signData({1, 2}, {3})), (Bytes{9, 8, 7}));
  EncodableMap expected;
  expected.emplace("data", std::vector<std::uint8_t>{1, 2});
  expected.emplace("keyId", std::vector<std::uint8_t>{3});
  EXPECT_EQ(lastCall.arguments, EncodableValue(expected));

  // The code alone decides the outcome: zero retries, and the client's own shorter message in
  // place of the plugin's text.
  reply = channels::MethodReply::error("PIN_LOCKED", "PIN is locked after too many wrong attempts");
  try {
    runTask(client_.signData({1}, {3}));
    FAIL();
  } catch (const PinException& e) {
    EXPECT_EQ(e.retriesRemaining(), 0);
    EXPECT_EQ(e.message(), "PIN is locked");
  }
  // The reply carries only a code and a text, so the 2 must be read out of the message. Rewording
  // that message on the plugin side can lose the count.
  reply = channels::MethodReply::error("PIN_RETRY_LOW", "2 PIN attempts remaining");
  try {
    runTask(client_.signData({1}, {3}));
    FAIL();
  } catch (const PinException& e) {
    EXPECT_EQ(e.retriesRemaining(), 2);
  }
  reply = channels::MethodReply::error("TOKEN_REMOVED", "Token was removed during signing");
  EXPECT_THROW(runTask(client_.signData({1}, {3})), TokenRemovedException);

  // Unlike the certificate list, where a missing value means empty, a signature has no sensible
  // empty form, so this is an error.
  reply = channels::MethodReply::success({});
  try {
    runTask(client_.signData({1}, {3}));
    FAIL();
  } catch (const SigCardException& e) {
    EXPECT_STREQ(e.what(), "SigCardException: signData returned null");
  }
  // No handler at all passes through unchanged.
  SigcardWindows unplugged(&messenger_);
  channels::MethodChannel(messenger_.ref(), "sigcard_windows").setMethodCallHandler(nullptr);
  EXPECT_THROW(runTask(unplugged.signData({1}, {3})), channels::MissingPluginException);
  // `getPinRetryCount` turns an error reply into no count, but a missing plugin still surfaces as
  // an exception.
  EXPECT_THROW(runTask(unplugged.getPinRetryCount({3})), channels::MissingPluginException);
}

// This client reads the serial "255" as decimal, giving the single byte FF, where the Windows
// client reads its serials as hex.
TEST(MethodChannelSigCardTest, ReadsDecimalSerialsAndCannotSign) {
  channels::QtDispatcher dispatcher{QCoreApplication::instance()};
  channels::HostMessenger messenger{dispatcher};
  channels::HostRegistrar registrar{messenger};
  PluginStandIn plugin{registrar, "sigcard"};
  plugin.autoReply = [](const MethodCall& call, MethodResult& result) {
    if (call.method != "getCertificates") return result.success(true);
    EncodableMap map;
    map.emplace("keyId", std::vector<std::uint8_t>{1});
    map.emplace("subjectCN", "A");
    map.emplace("issuerCN", "B");
    map.emplace("serialNumber", "255");
    // Plain `int` timestamps are accepted as well as the 64-bit ones used above.
    map.emplace("notBefore", 0);
    map.emplace("notAfter", 1);
    map.emplace("derData", std::vector<std::uint8_t>{});
    result.success(EncodableValue(EncodableList{EncodableValue(std::move(map))}));
  };
  MethodChannelSigCard platform(&messenger);
  runTask(platform.initialize());
  EXPECT_TRUE(runTask(platform.isTokenAvailable()));
  EXPECT_EQ(runTask(platform.getCertificates()).at(0).serialNumber(), Bytes{0xFF});
  EXPECT_EQ(runTask(platform.getPinRetryCount({1})), std::nullopt);
  // The three are initialize, isTokenAvailable and getCertificates.
  EXPECT_EQ(plugin.calls.size(), 3u);  // the count was never asked for

  // Blank fields are enough, because signing is refused whatever the certificate holds.
  const QesCertificate certificate(QesCertificate::Fields{});
  try {
    runTask(platform.sign({}, SigningConfig(certificate, {})));
    FAIL();
  } catch (const UnsupportedOperationError& e) {
    EXPECT_STREQ(e.what(), "sign() must be implemented by platform-specific package");
  }
}

// The instance is shared by the whole process. The first check needs it untouched by earlier code,
// and the replacement stays in place after this test ends.
TEST(SigCardPlatformTest, DefaultInstanceIsTheChannelClientUntilReplaced) {
  // The pointer cast yields null for any other type, so a non-null result proves which
  // implementation is installed.
  EXPECT_NE(dynamic_cast<MethodChannelSigCard*>(SigCardPlatform::instance().get()), nullptr);
  EXPECT_THROW(SigCardPlatform::setInstance(nullptr), ArgumentError);
  SigcardWindows::registerWith();
  EXPECT_NE(dynamic_cast<SigcardWindows*>(SigCardPlatform::instance().get()), nullptr);
  // The facade forwards to the instance: no messenger here, so no plugin.
  EXPECT_THROW(runTask(SigCard::isTokenAvailable()), channels::MissingPluginException);
}

}  // namespace
}  // namespace velmora::sigcard
