// The updater plugin as Windows runs it: loaded from its DLL, taking the
// update framework from a WinSparkle.dll beside the program (a stand-in that
// records calls and reports from a thread of its own).
#include "plugin_host.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#ifndef VELMORA_APP_VERSION
#error "the plugin's version is needed to check what it reports"
#endif

namespace velmora::wine_tests {
namespace {

using channels::EncodableValue;
using channels::MethodReply;

constexpr char kChannel[] = "tessel/app_updater";
constexpr char kEvents[] = "tessel/app_updater/events";
constexpr char kFeed[] = "https://updates.example/appcast.xml";
const std::string kKey = std::string(43, 'A') + "=";  // the form of a 32-byte key in base64

// The stand-in's own exports, found once the plugin has loaded it.
class StandIn {
 public:
  // GetModuleHandleW finds a module that is already loaded and adds no reference to it. Built
  // before the plugin has loaded the DLL, the object holds null and converts to false.
  StandIn() : module_(GetModuleHandleW(L"WinSparkle.dll")) {}
  explicit operator bool() const { return module_ != nullptr; }
  std::string takeCalls() {
    char buffer[4096] = {};
    function<void (*)(char*, std::size_t)>("stand_in_take_calls")(buffer, sizeof buffer);
    return buffer;
  }
  void setNextOutcome(int outcome) {
    function<void (*)(int)>("stand_in_set_next_outcome")(outcome);
  }
  void holdChecks(bool hold) { function<void (*)(int)>("stand_in_hold_checks")(hold ? 1 : 0); }

 private:
  template <typename Function>
  Function function(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
  }
  HMODULE module_;
};

MethodReply error(const char* code, const char* message) {
  return MethodReply::error(code, std::string(message));
}

EncodableValue config(const std::string& key, std::int32_t interval = 0) {
  return map({{"feedUrl", kFeed},
              {"publicEdKey", key},
              {"scheduledCheckIntervalSeconds", EncodableValue(interval)}});
}

std::string text(const EncodableValue& event, const char* key) {
  const auto& entries = event.get<channels::EncodableMap>();
  const auto found = entries.find(EncodableValue(key));
  return found == entries.end() ? "<none>" : found->second.get<std::string>();
}

class UpdaterPluginUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host_.load(L"tessel_app_updater_plugin.dll",
                         "TesselAppUpdaterPluginCApiRegisterWithRegistrar"),
              "");
    // The member was built together with the fixture, before the plugin was loaded, so its handle
    // is looked up again here. The takeCalls below then drops whatever was recorded before the
    // test's own calls.
    standIn_ = StandIn();
    ASSERT_TRUE(standIn_) << "the plugin did not load WinSparkle.dll from the program's folder";
    standIn_.takeCalls();
  }
  MethodReply call(const std::string& method, const EncodableValue& arguments = {}) {
    // An empty reply means that no handler took the message. Turning it into an error reply lets
    // the tests compare one type throughout.
    const auto reply = host_.call(kChannel, method, arguments);
    return reply ? *reply : error("MISSING_PLUGIN", "nothing handles the channel");
  }

  PluginHost host_;
  StandIn standIn_;
};

TEST_F(UpdaterPluginUnderWine, EverythingButSetConfigWaitsForItAndBadArgumentsChangeNothing) {
  // Even the unknown method foo is expected to get not_configured, so the plugin has to check its
  // configuration before it looks at the method's name.
  for (const char* method : {"checkForUpdates", "setAutomaticChecks", "foo"}) {
    EXPECT_EQ(call(method, map({{"userInitiated", true}})),
              error("not_configured", "Call setConfig first"))
        << method;
  }
  // No map, a missing key and a value of the wrong type: a feedUrl holding the integer 1 is
  // answered just like an absent one.
  const std::pair<EncodableValue, MethodReply> cases[] = {
      {EncodableValue(), error("bad_args", "setConfig requires a map")},
      {map({{"feedUrl", kFeed}}), error("bad_args", "feedUrl and publicEdKey are required")},
      {map({{"feedUrl", std::int32_t{1}}, {"publicEdKey", kKey}}),
       error("bad_args", "feedUrl and publicEdKey are required")},
  };
  for (const auto& [arguments, reply] : cases) {
    EXPECT_EQ(call("setConfig", arguments), reply) << channels::describe(arguments);
  }
  EXPECT_EQ(standIn_.takeCalls(), "");
  host_.shutdown();
  EXPECT_EQ(standIn_.takeCalls(), "") << "no cleanup of a framework never started";
}

TEST_F(UpdaterPluginUnderWine, RejectedKeyLeavesThePluginUnconfigured) {
  EXPECT_EQ(call("setConfig", config("S2V5")), error("bad_key", "invalid EdDSA public key"));
  EXPECT_EQ(standIn_.takeCalls(), std::string("appcast ") + kFeed + "\nkey S2V5\n");
  EXPECT_EQ(call("checkForUpdates"), error("not_configured", "Call setConfig first"));
}

TEST_F(UpdaterPluginUnderWine, ConfiguresBeforeStartingThenReportsChecksAsEvents) {
  ASSERT_EQ(call("setConfig", config(kKey, 7200)), MethodReply::success({}));
  // Settings and callbacks first, the framework's start last.
  EXPECT_EQ(standIn_.takeCalls(), std::string("appcast ") + kFeed + "\nkey " + kKey +
                                      "\ninterval 7200\nerror callback\nfound callback\n"
                                      "not found callback\ninit\n");
  // The second call brings another interval, 0 in place of 7200, and still succeeds without
  // reaching the framework.
  EXPECT_EQ(call("setConfig", config(kKey)), MethodReply::success({}));
  EXPECT_EQ(standIn_.takeCalls(), "") << "configured once";

  ASSERT_EQ(host_.listen(kEvents), MethodReply::success({}));
  struct Case {
    int outcome;
    bool userInitiated;
    const char* check;
    const char* type;
    const char* key;
    std::string value;
  };
  const Case cases[] = {
      {0, false, "check without ui\n", "noUpdateAvailable", "currentVersion", VELMORA_APP_VERSION},
      {1, true, "check with ui\n", "updateAvailable", "downloadUrl", kFeed},
      {2, false, "check without ui\n", "updateError", "message", "The update check failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Events pile up over the loop, so each round counts from here. With 2 events before,
    // checkStarted is at index 2 and the outcome at index 3.
    const std::size_t before = host_.events().size();
    standIn_.setNextOutcome(c.outcome);
    ASSERT_EQ(call("checkForUpdates", map({{"userInitiated", c.userInitiated}})),
              MethodReply::success({}));
    ASSERT_TRUE(host_.waitForEvents(before + 2, std::chrono::seconds(10)));
    const auto& started = host_.events()[before];
    const auto& outcome = host_.events()[before + 1];
    EXPECT_EQ(text(started.envelope.value, "type"), "checkStarted");
    EXPECT_EQ(text(outcome.envelope.value, "type"), c.type);
    EXPECT_EQ(text(outcome.envelope.value, c.key), c.value);
    EXPECT_EQ(standIn_.takeCalls(), c.check);
  }

  EXPECT_EQ(call("setAutomaticChecks", map({{"enabled", false}, {"intervalSeconds", 60}})),
            MethodReply::success({}));
  EXPECT_EQ(standIn_.takeCalls(), "automatic 0\n") << "an interval under an hour is not passed on";

  // Shutdown while a check still runs: the framework's cleanup lets it report,
  // and by then the plugin has let go of the event stream.
  standIn_.holdChecks(true);
  // An update is chosen because it would show up as an event if the stream were still open.
  standIn_.setNextOutcome(1);
  const std::size_t before = host_.events().size();
  ASSERT_EQ(call("checkForUpdates"), MethodReply::success({}));
  // Waiting for checkStarted first means that one more event after the shutdown could only be the
  // outcome.
  ASSERT_TRUE(host_.waitForEvents(before + 1, std::chrono::seconds(10)));  // checkStarted
  host_.shutdown();
  EXPECT_EQ(standIn_.takeCalls(), "check without ui\ncleanup\n");
  EXPECT_FALSE(host_.waitForEvents(before + 2, std::chrono::milliseconds(300)))
      << "an event after shutdown: " << channels::describe(host_.events().back().envelope);
  EXPECT_EQ(host_.call(kChannel, "checkForUpdates"), std::nullopt)
      << "no handler is left pointing at the destroyed plugin";
}

// Runs one copy of this program in `folder` with `workingFolder` as its
// current folder and returns what its setConfig got back.
std::string setConfigInCopy(const std::wstring& folder, const std::wstring& workingFolder) {
  // Windows looks for DLLs from the running program's folder and reuses a module already loaded
  // under the same name. A fresh process in a folder of its own keeps the cases apart.
  const std::wstring from = programFolder();
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring program = folder + L"wine_tests.exe";
  CreateDirectoryW(folder.c_str(), nullptr);
  CreateDirectoryW(workingFolder.c_str(), nullptr);
  for (const auto& [source, target] :
       {std::pair<std::wstring, std::wstring>{self, program},
        {from + L"velmora_messenger.dll", folder + L"velmora_messenger.dll"},
        {from + L"tessel_app_updater_plugin.dll", folder + L"tessel_app_updater_plugin.dll"}}) {
    if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) return "copy failed";
  }
  const std::wstring out = workingFolder + L"reply.txt";
  // Without this, a copy that dies before writing would seem to give the answer of an earlier run.
  // With it, getline below finds no file and the result is empty.
  DeleteFileW(out.c_str());
  // The quotes keep paths with spaces whole. CreateProcessW may write into the command line, so it
  // has to be a mutable string.
  std::wstring commandLine = L"\"" + program + L"\" --updater-set-config \"" + out + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      workingFolder.c_str(), &startup, &process)) {
    return "CreateProcessW failed";
  }
  const DWORD waited = WaitForSingleObject(process.hProcess, 60000);
  if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (waited != WAIT_OBJECT_0) return "the copy did not finish";
  std::ifstream reply(out.c_str());
  std::string said;
  std::getline(reply, said);
  return said;
}

TEST(UpdaterPluginLoading, TakesOnlyACompleteWinSparkleFromTheProgramFolder) {
  const std::wstring root = programFolder() + L"load-cases\\";
  const std::wstring complete = programFolder() + L"WinSparkle.dll";
  const std::wstring incomplete = programFolder() + L"incomplete\\WinSparkle.dll";
  CreateDirectoryW(root.c_str(), nullptr);
  struct Case {
    const wchar_t* name;
    const std::wstring* besideProgram;
    const std::wstring* inWorkingFolder;
    const char* expected;
  };
  // The third case puts a complete DLL in the current folder alone, where it must not be picked
  // up. The fourth lacks win_sparkle_cleanup and is expected to be answered as if no DLL were
  // there.
  const Case cases[] = {
      {L"beside", &complete, nullptr, "success"},
      {L"missing", nullptr, nullptr, "winsparkle_missing"},
      {L"working-folder-only", nullptr, &complete, "winsparkle_missing"},
      {L"incomplete", &incomplete, nullptr, "winsparkle_missing"},
  };
  for (const Case& c : cases) {
    const std::wstring folder = root + c.name + L"\\";
    const std::wstring app = folder + L"app\\";
    const std::wstring working = folder + L"working\\";
    // CreateDirectoryW makes one level at a time, so the parent comes first. It fails on a folder
    // that exists, which is fine on a repeated run.
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW(app.c_str(), nullptr);
    CreateDirectoryW(working.c_str(), nullptr);
    DeleteFileW((app + L"WinSparkle.dll").c_str());
    DeleteFileW((working + L"WinSparkle.dll").c_str());
    if (c.besideProgram != nullptr) {
      ASSERT_TRUE(CopyFileW(c.besideProgram->c_str(), (app + L"WinSparkle.dll").c_str(), FALSE));
    }
    if (c.inWorkingFolder != nullptr) {
      ASSERT_TRUE(
          CopyFileW(c.inWorkingFolder->c_str(), (working + L"WinSparkle.dll").c_str(), FALSE));
    }
    // The pointer difference is the index of the failing case, 0 for "beside".
    EXPECT_EQ(setConfigInCopy(app, working), c.expected) << static_cast<int>(&c - cases);
  }
}

}  // namespace

// The copy's side of the loading test: register the plugin, configure it and
// write down the reply's code.
int updaterSetConfigChild(const char* replyFile) {
  std::string said;
  {
    // The inner scope destroys the host before the reply is written, so a copy that crashes or
    // hangs while shutting down leaves no answer behind.
    PluginHost host;
    const std::string loaded = host.load(L"tessel_app_updater_plugin.dll",
                                         "TesselAppUpdaterPluginCApiRegisterWithRegistrar");
    if (!loaded.empty()) {
      said = loaded;
    } else {
      const auto reply = host.call(kChannel, "setConfig", config(kKey));
      said = !reply                                      ? "no handler"
             : reply->kind == MethodReply::Kind::success ? "success"
                                                         : reply->errorCode;
    }
  }
  std::ofstream(replyFile) << said << "\n";
  // The parent goes by the reply file and does not read the exit code.
  return 0;
}

}  // namespace velmora::wine_tests
