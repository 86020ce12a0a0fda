// The update framework's C functions over the process's one updater.
#include "winsparkle.h"

#include "sparkle_updater.hpp"

using velmora::winsparkle::SparkleUpdater;

namespace {
// Each C function goes through this one object, so settings, callbacks and checks meet there
// whichever caller made them.
SparkleUpdater& updater() { return SparkleUpdater::instance(); }
// Building a std::string from a null pointer is undefined, so a null URL or version is passed on
// as empty text.
std::string text(const char* value) {
  return value != nullptr ? std::string(value) : std::string();
}
}  // namespace

void win_sparkle_init(void) { updater().init(); }
void win_sparkle_cleanup(void) { updater().cleanup(); }
void win_sparkle_set_appcast_url(const char* url) { updater().setAppcastUrl(text(url)); }
int win_sparkle_set_eddsa_public_key(const char* pubkey) {
  // The null test comes first and short-circuits: the updater is not asked about a null key, and
  // the caller gets 0 as for a malformed one.
  return pubkey != nullptr && updater().setPublicKey(pubkey) ? 1 : 0;
}
void win_sparkle_set_update_check_interval(int interval) { updater().setInterval(interval); }
// Any nonzero state turns automatic checks on, negative values included.
void win_sparkle_set_automatic_check_for_updates(int state) { updater().setAutomatic(state != 0); }
// No window of our own on this system: both forms run the same check, whose
// outcome reaches the application through the callbacks.
void win_sparkle_check_update_with_ui(void) { updater().requestCheck(); }
void win_sparkle_check_update_without_ui(void) { updater().requestCheck(); }

void win_sparkle_set_error_callback(win_sparkle_error_callback_t callback) {
  // The edit assigns a single field, so callbacks registered earlier for other events stay in
  // place. The setters below follow the same pattern, and a null pointer is stored as given.
  updater().editCallbacks([&](auto& callbacks) { callbacks.error = callback; });
}
void win_sparkle_set_did_find_update_callback(win_sparkle_did_find_update_callback_t callback) {
  updater().editCallbacks([&](auto& callbacks) { callbacks.didFind = callback; });
}
void win_sparkle_set_did_not_find_update_callback(
    win_sparkle_did_not_find_update_callback_t callback) {
  updater().editCallbacks([&](auto& callbacks) { callbacks.didNotFind = callback; });
}
void velmora_sparkle_set_found_callback(velmora_sparkle_found_callback_t callback) {
  updater().editCallbacks([&](auto& callbacks) { callbacks.found = callback; });
}
void velmora_sparkle_set_progress_callback(velmora_sparkle_progress_callback_t callback) {
  updater().editCallbacks([&](auto& callbacks) { callbacks.progress = callback; });
}
void velmora_sparkle_set_ready_callback(velmora_sparkle_ready_callback_t callback) {
  updater().editCallbacks([&](auto& callbacks) { callbacks.ready = callback; });
}
void velmora_sparkle_set_update_verified_callback(
    velmora_sparkle_update_verified_callback_t callback) {
  // This is a field of its own beside `ready`, so registering one of the two does not displace the
  // other.
  updater().editCallbacks([&](auto& callbacks) { callbacks.verified = callback; });
}
void velmora_sparkle_set_error_message_callback(velmora_sparkle_error_message_callback_t callback) {
  updater().editCallbacks([&](auto& callbacks) { callbacks.errorMessage = callback; });
}
void velmora_sparkle_set_not_found_callback(velmora_sparkle_not_found_callback_t callback) {
  updater().editCallbacks([&](auto& callbacks) { callbacks.notFound = callback; });
}
void velmora_sparkle_set_current_version(const char* version) {
  // The version passes through as text; its form is not checked here, and the caller gets no
  // result back.
  updater().setCurrentVersion(text(version));
}
