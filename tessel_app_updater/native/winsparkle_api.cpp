/*
 * Fills the table of function pointers through which the plugin reaches the update framework. On
 * Windows the DLL is loaded at run time and each function looked up by name, so some may be
 * missing; elsewhere the addresses come from functions linked in, and every field is set.
 * complete() then decides whether a loaded DLL is usable, and hasDataCallbacks() which set of
 * callbacks UpdateEvents::connect installs.
 */
#include "winsparkle_api.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace tessel_app_updater {

// The functions listed here are called without a null test, so one that becomes indispensable
// belongs in this list. The rest are tested at their use: the five data callbacks together,
// setCurrentVersion and setUpdateVerifiedCallback singly.
bool WinSparkleApi::complete() const {
  return init != nullptr && cleanup != nullptr && setAppcastUrl != nullptr &&
         setEddsaPublicKey != nullptr && setUpdateCheckInterval != nullptr &&
         setAutomaticCheckForUpdates != nullptr && checkUpdateWithUi != nullptr &&
         checkUpdateWithoutUi != nullptr && setErrorCallback != nullptr &&
         setDidFindUpdateCallback != nullptr && setDidNotFindUpdateCallback != nullptr;
}

// All or nothing: with four of the five, connect falls back to the plain callbacks.
// setUpdateVerifiedCallback is left out because connect uses setReadyCallback in its absence.
bool WinSparkleApi::hasDataCallbacks() const {
  return setFoundCallback != nullptr && setProgressCallback != nullptr &&
         setReadyCallback != nullptr && setErrorMessageCallback != nullptr &&
         setNotFoundCallback != nullptr;
}

#if defined(_WIN32)

namespace {

// GetProcAddress gives a generic function pointer; going through void(*)()
// is the cast compilers accept between function pointer types.
template <typename Function>
void bind(HMODULE module, const char* name, Function& target) {
  // Null when the DLL has no export of exactly this name; the field then stays null and the caller
  // judges whether that matters.
  const FARPROC found = GetProcAddress(module, name);
  // Function is deduced from the field, so signature and calling convention come from the header
  // alone. A name paired with the wrong field still compiles if written so.
  target =
      found == nullptr ? nullptr : reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

}  // namespace

std::optional<WinSparkleApi> loadWinSparkle() {
  // Looked up beside the executable only, never in the current directory.
  const HMODULE module =
      LoadLibraryExW(L"WinSparkle.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
  // The plugin is registered even then, and setConfig answers winsparkle_missing.
  if (module == nullptr) return std::nullopt;
  // Kept loaded for the life of the process: WinSparkle's threads run its code
  // until win_sparkle_cleanup, which the plugin calls at engine shutdown.
  WinSparkleApi api;
  bind(module, "win_sparkle_init", api.init);
  bind(module, "win_sparkle_cleanup", api.cleanup);
  bind(module, "win_sparkle_set_appcast_url", api.setAppcastUrl);
  bind(module, "win_sparkle_set_eddsa_public_key", api.setEddsaPublicKey);
  bind(module, "win_sparkle_set_update_check_interval", api.setUpdateCheckInterval);
  bind(module, "win_sparkle_set_automatic_check_for_updates", api.setAutomaticCheckForUpdates);
  bind(module, "win_sparkle_check_update_with_ui", api.checkUpdateWithUi);
  bind(module, "win_sparkle_check_update_without_ui", api.checkUpdateWithoutUi);
  bind(module, "win_sparkle_set_error_callback", api.setErrorCallback);
  bind(module, "win_sparkle_set_did_find_update_callback", api.setDidFindUpdateCallback);
  bind(module, "win_sparkle_set_did_not_find_update_callback", api.setDidNotFindUpdateCallback);
  // From here on the names may be absent without making the load fail, as complete() asks for none
  // of them.
  bind(module, "velmora_sparkle_set_found_callback", api.setFoundCallback);
  bind(module, "velmora_sparkle_set_progress_callback", api.setProgressCallback);
  bind(module, "velmora_sparkle_set_ready_callback", api.setReadyCallback);
  bind(module, "velmora_sparkle_set_error_message_callback", api.setErrorMessageCallback);
  bind(module, "velmora_sparkle_set_not_found_callback", api.setNotFoundCallback);
  bind(module, "velmora_sparkle_set_current_version", api.setCurrentVersion);
  bind(module, "velmora_sparkle_set_update_verified_callback", api.setUpdateVerifiedCallback);
  // One required function missing counts the same as no DLL, so the plugin never works with a
  // partly usable table.
  if (!api.complete()) return std::nullopt;
  return api;
}

#else

// Never gives nullopt: a missing function shows when the program is linked or loaded, so
// complete() is not asked.
std::optional<WinSparkleApi> loadWinSparkle() {
  WinSparkleApi api;
  api.init = &win_sparkle_init;
  api.cleanup = &win_sparkle_cleanup;
  api.setAppcastUrl = &win_sparkle_set_appcast_url;
  api.setEddsaPublicKey = &win_sparkle_set_eddsa_public_key;
  api.setUpdateCheckInterval = &win_sparkle_set_update_check_interval;
  api.setAutomaticCheckForUpdates = &win_sparkle_set_automatic_check_for_updates;
  api.checkUpdateWithUi = &win_sparkle_check_update_with_ui;
  api.checkUpdateWithoutUi = &win_sparkle_check_update_without_ui;
  api.setErrorCallback = &win_sparkle_set_error_callback;
  api.setDidFindUpdateCallback = &win_sparkle_set_did_find_update_callback;
  api.setDidNotFindUpdateCallback = &win_sparkle_set_did_not_find_update_callback;
  api.setFoundCallback = &velmora_sparkle_set_found_callback;
  api.setProgressCallback = &velmora_sparkle_set_progress_callback;
  api.setReadyCallback = &velmora_sparkle_set_ready_callback;
  api.setErrorMessageCallback = &velmora_sparkle_set_error_message_callback;
  api.setNotFoundCallback = &velmora_sparkle_set_not_found_callback;
  api.setCurrentVersion = &velmora_sparkle_set_current_version;
  api.setUpdateVerifiedCallback = &velmora_sparkle_set_update_verified_callback;
  return api;
}

#endif

}  // namespace tessel_app_updater
