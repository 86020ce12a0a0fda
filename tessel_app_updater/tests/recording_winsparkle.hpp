#pragma once

// A recording stand-in of the update framework's functions: what the plugin
// asked, in order, and the callbacks it handed over, for tests to fire.

#include "winsparkle_api.h"

#include <string>
#include <vector>

namespace tessel_app_updater {

// What the stand-in was asked, and the callbacks it was given.
inline std::vector<std::string> gCalls;
inline int gKeyAccepted = 1;
inline velmora_sparkle_found_callback_t gFound = nullptr;
inline velmora_sparkle_progress_callback_t gProgress = nullptr;
inline velmora_sparkle_ready_callback_t gReady = nullptr;
inline velmora_sparkle_update_verified_callback_t gVerified = nullptr;
inline velmora_sparkle_error_message_callback_t gErrorMessage = nullptr;
inline velmora_sparkle_not_found_callback_t gNotFound = nullptr;
inline win_sparkle_did_not_find_update_callback_t gPlainNotFound = nullptr;
inline win_sparkle_error_callback_t gPlainError = nullptr;

// `verifiedCallback`: whether the library is new enough to report the
// digest of what it verified (only with `dataCallbacks`).
inline WinSparkleApi recordingApi(bool dataCallbacks, bool verifiedCallback = true) {
  gReady = nullptr;
  gVerified = nullptr;
  WinSparkleApi api;
  api.init = [] { gCalls.push_back("init"); };
  api.cleanup = [] { gCalls.push_back("cleanup"); };
  api.setAppcastUrl = [](const char* url) { gCalls.push_back(std::string("appcast ") + url); };
  api.setEddsaPublicKey = [](const char* key) {
    gCalls.push_back(std::string("key ") + key);
    return gKeyAccepted;
  };
  api.setUpdateCheckInterval = [](int s) { gCalls.push_back("interval " + std::to_string(s)); };
  api.setAutomaticCheckForUpdates = [](int s) {
    gCalls.push_back("automatic " + std::to_string(s));
  };
  api.checkUpdateWithUi = [] { gCalls.push_back("check with ui"); };
  api.checkUpdateWithoutUi = [] { gCalls.push_back("check without ui"); };
  api.setErrorCallback = [](win_sparkle_error_callback_t c) { gPlainError = c; };
  api.setDidFindUpdateCallback = [](win_sparkle_did_find_update_callback_t) {};
  api.setDidNotFindUpdateCallback = [](win_sparkle_did_not_find_update_callback_t c) {
    gPlainNotFound = c;
  };
  if (dataCallbacks) {
    api.setFoundCallback = [](velmora_sparkle_found_callback_t c) { gFound = c; };
    api.setProgressCallback = [](velmora_sparkle_progress_callback_t c) { gProgress = c; };
    api.setReadyCallback = [](velmora_sparkle_ready_callback_t c) { gReady = c; };
    api.setErrorMessageCallback = [](velmora_sparkle_error_message_callback_t c) {
      gErrorMessage = c;
    };
    api.setNotFoundCallback = [](velmora_sparkle_not_found_callback_t c) { gNotFound = c; };
    api.setCurrentVersion = [](const char* v) { gCalls.push_back(std::string("version ") + v); };
    if (verifiedCallback) {
      api.setUpdateVerifiedCallback = [](velmora_sparkle_update_verified_callback_t c) {
        gVerified = c;
      };
    }
  }
  return api;
}

}  // namespace tessel_app_updater
