#pragma once

// The update framework's functions as the plugin calls them: on Windows taken
// from WinSparkle.dll at run time, elsewhere from our own library; tests give
// the plugin a recording table instead.

#include "winsparkle.h"

#include <optional>

namespace tessel_app_updater {

struct WinSparkleApi {
  void(WIN_SPARKLE_CALL* init)() = nullptr;
  void(WIN_SPARKLE_CALL* cleanup)() = nullptr;
  void(WIN_SPARKLE_CALL* setAppcastUrl)(const char*) = nullptr;
  int(WIN_SPARKLE_CALL* setEddsaPublicKey)(const char*) = nullptr;
  void(WIN_SPARKLE_CALL* setUpdateCheckInterval)(int) = nullptr;
  void(WIN_SPARKLE_CALL* setAutomaticCheckForUpdates)(int) = nullptr;
  void(WIN_SPARKLE_CALL* checkUpdateWithUi)() = nullptr;
  void(WIN_SPARKLE_CALL* checkUpdateWithoutUi)() = nullptr;
  void(WIN_SPARKLE_CALL* setErrorCallback)(win_sparkle_error_callback_t) = nullptr;
  void(WIN_SPARKLE_CALL* setDidFindUpdateCallback)(win_sparkle_did_find_update_callback_t) =
      nullptr;
  void(WIN_SPARKLE_CALL* setDidNotFindUpdateCallback)(win_sparkle_did_not_find_update_callback_t) =
      nullptr;

  // Only in our library; absent from WinSparkle.dll.
  void (*setFoundCallback)(velmora_sparkle_found_callback_t) = nullptr;
  void (*setProgressCallback)(velmora_sparkle_progress_callback_t) = nullptr;
  void (*setReadyCallback)(velmora_sparkle_ready_callback_t) = nullptr;
  void (*setErrorMessageCallback)(velmora_sparkle_error_message_callback_t) = nullptr;
  void (*setNotFoundCallback)(velmora_sparkle_not_found_callback_t) = nullptr;
  void (*setCurrentVersion)(const char*) = nullptr;
  // Newer than the others: a library of ours without it still reports a
  // ready update, but without the digest the application needs to install it.
  void (*setUpdateVerifiedCallback)(velmora_sparkle_update_verified_callback_t) = nullptr;

  // Every function the plugin cannot do without is there.
  bool complete() const;
  // The callbacks that carry data are all there.
  bool hasDataCallbacks() const;
};

// The system's update framework, or nullopt when it (or one of the functions
// the plugin needs) cannot be found.
std::optional<WinSparkleApi> loadWinSparkle();

}  // namespace tessel_app_updater
