// A stand-in for WinSparkle.dll, built by the Wine tests and put beside the
// test program: it exports the framework's functions (all of them, or with
// VELMORA_STAND_IN_INCOMPLETE all but win_sparkle_cleanup), records each call,
// and reports the outcome of a check from a thread of its own, as the real
// framework does.
#include <windows.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define STAND_IN_EXPORT extern "C" __declspec(dllexport)

namespace {

using PlainCallback = void(__cdecl*)();

struct State {
  std::mutex mutex;
  std::vector<std::string> calls;
  PlainCallback onError = nullptr;
  PlainCallback onFound = nullptr;
  PlainCallback onNotFound = nullptr;
  int nextOutcome = 0;  // 0: nothing found, 1: an update, 2: the check fails
  std::vector<std::thread> checks;
  // While set, a check waits before it reports, until cleanup or release.
  bool holdChecks = false;
  std::condition_variable released;
};

State& state() {
  static State instance;
  return instance;
}

void record(std::string call) {
  std::lock_guard lock(state().mutex);
  state().calls.push_back(std::move(call));
}

// The check's outcome reaches the application from the framework's thread.
void startCheck(const char* name) {
  record(name);
  std::lock_guard lock(state().mutex);
  const int outcome = state().nextOutcome;
  state().checks.emplace_back([outcome] {
    PlainCallback callback = nullptr;
    {
      std::unique_lock inner(state().mutex);
      state().released.wait(inner, [] { return !state().holdChecks; });
      callback = outcome == 1   ? state().onFound
                 : outcome == 2 ? state().onError
                                : state().onNotFound;
    }
    if (callback != nullptr) callback();
  });
}

}  // namespace

STAND_IN_EXPORT void __cdecl win_sparkle_init() { record("init"); }
#ifndef VELMORA_STAND_IN_INCOMPLETE
// As the real framework, it ends what runs and waits for it; a check still
// running reports its outcome through the callbacks it was given.
STAND_IN_EXPORT void __cdecl win_sparkle_cleanup() {
  std::vector<std::thread> checks;
  {
    std::lock_guard lock(state().mutex);
    checks.swap(state().checks);
    state().holdChecks = false;
  }
  state().released.notify_all();
  for (auto& check : checks) check.join();
  std::lock_guard lock(state().mutex);
  state().onError = state().onFound = state().onNotFound = nullptr;
  state().calls.push_back("cleanup");
}
#endif
STAND_IN_EXPORT void __cdecl win_sparkle_set_appcast_url(const char* url) {
  record(std::string("appcast ") + url);
}
// The real framework takes only the base64 form of a 32-byte key.
STAND_IN_EXPORT int __cdecl win_sparkle_set_eddsa_public_key(const char* key) {
  record(std::string("key ") + key);
  return std::strlen(key) == 44 && key[43] == '=' ? 1 : 0;
}
STAND_IN_EXPORT void __cdecl win_sparkle_set_update_check_interval(int seconds) {
  record("interval " + std::to_string(seconds));
}
STAND_IN_EXPORT void __cdecl win_sparkle_set_automatic_check_for_updates(int state) {
  record("automatic " + std::to_string(state));
}
STAND_IN_EXPORT void __cdecl win_sparkle_check_update_with_ui() { startCheck("check with ui"); }
STAND_IN_EXPORT void __cdecl win_sparkle_check_update_without_ui() {
  startCheck("check without ui");
}
STAND_IN_EXPORT void __cdecl win_sparkle_set_error_callback(PlainCallback callback) {
  record("error callback");
  std::lock_guard lock(state().mutex);
  state().onError = callback;
}
STAND_IN_EXPORT void __cdecl win_sparkle_set_did_find_update_callback(PlainCallback callback) {
  record("found callback");
  std::lock_guard lock(state().mutex);
  state().onFound = callback;
}
STAND_IN_EXPORT void __cdecl win_sparkle_set_did_not_find_update_callback(PlainCallback callback) {
  record("not found callback");
  std::lock_guard lock(state().mutex);
  state().onNotFound = callback;
}

// For the test: the calls since the last look, one per line; the next
// check's outcome; whether checks wait before reporting.
STAND_IN_EXPORT void stand_in_take_calls(char* buffer, std::size_t size) {
  std::lock_guard lock(state().mutex);
  std::string text;
  for (const auto& call : state().calls) text += call + "\n";
  state().calls.clear();
  const std::size_t length = text.size() < size ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}
STAND_IN_EXPORT void stand_in_set_next_outcome(int outcome) {
  std::lock_guard lock(state().mutex);
  state().nextOutcome = outcome;
}
STAND_IN_EXPORT void stand_in_hold_checks(int hold) {
  {
    std::lock_guard lock(state().mutex);
    state().holdChecks = hold != 0;
  }
  state().released.notify_all();
}
