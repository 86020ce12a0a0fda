#pragma once

// The update framework on this system: one process-wide updater whose checks
// run on a thread of its own. A check fetches the feed, takes its newest item,
// compares it with the running version and, when it is newer, downloads the
// archive, verifies its Ed25519 signature and puts it into the user's download
// folder, reporting the file with the SHA-256 of the bytes that verified.
// Nothing downloaded is ever run: installing is left to the user.

#include "bytes/bytes.hpp"
#include "winsparkle.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace velmora::winsparkle {

struct SparkleCallbacks {
  win_sparkle_error_callback_t error = nullptr;
  win_sparkle_did_find_update_callback_t didFind = nullptr;
  win_sparkle_did_not_find_update_callback_t didNotFind = nullptr;
  velmora_sparkle_found_callback_t found = nullptr;
  velmora_sparkle_progress_callback_t progress = nullptr;
  velmora_sparkle_ready_callback_t ready = nullptr;
  velmora_sparkle_update_verified_callback_t verified = nullptr;
  velmora_sparkle_error_message_callback_t errorMessage = nullptr;
  velmora_sparkle_not_found_callback_t notFound = nullptr;
};

class SparkleUpdater {
 public:
  static constexpr int kMinimumIntervalSeconds = 3600;
  static SparkleUpdater& instance();

  void setAppcastUrl(std::string url);
  bool setPublicKey(std::string_view base64);
  void setInterval(int seconds);
  void setAutomatic(bool enabled);
  void setCurrentVersion(std::string version);
  template <typename Edit>
  void editCallbacks(Edit edit) {
    std::lock_guard lock(mutex_);
    edit(callbacks_);
  }

  void init();
  void requestCheck();
  void cleanup();

  // Where the time of the last check is kept, so the interval holds across runs:
  // $XDG_STATE_HOME (or ~/.local/state)/velmora-pdf-signer/last-update-check.
  static std::filesystem::path lastCheckFile();

 private:
  using Clock = std::chrono::system_clock;
  void run(std::stop_token stop);
  void check(std::stop_token stop);
  SparkleCallbacks callbacksCopy();
  void fail(const SparkleCallbacks& callbacks, const std::string& message);
  std::optional<Clock::time_point> readLastCheck() const;
  void writeLastCheck(Clock::time_point at) const;

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::string url_;
  std::optional<Bytes> publicKey_;
  std::chrono::seconds interval_{86400};
  bool automatic_ = false;
  std::string currentVersion_ = "0";
  bool checkRequested_ = false;
  unsigned settingsGeneration_ = 0;
  SparkleCallbacks callbacks_;
  std::jthread worker_;
};

}  // namespace velmora::winsparkle
