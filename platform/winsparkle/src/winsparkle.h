/* The update framework's C interface as the updater plugin calls it. On
 * Windows the plugin takes these functions from WinSparkle.dll at run time;
 * elsewhere our own library implements them (winsparkle.cpp). Texts are UTF-8.
 *
 * The framework's own callbacks carry no data. Our implementation also offers
 * the velmora_sparkle_* callbacks, which carry what the application shows
 * (the version found, download progress, the verified file and its digest,
 * the error); the plugin uses them when the library has them. */
#ifndef VELMORA_WINSPARKLE_H_
#define VELMORA_WINSPARKLE_H_

#include <stddef.h>

#if defined(_WIN32)
#define WIN_SPARKLE_CALL __cdecl
#define VELMORA_SPARKLE_EXPORT /* WinSparkle.dll is loaded at run time there */
#else
#define WIN_SPARKLE_CALL
#define VELMORA_SPARKLE_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the framework: from here on automatic checks run on their schedule. */
VELMORA_SPARKLE_EXPORT void WIN_SPARKLE_CALL win_sparkle_init(void);
/* Stops every check and download and waits for them; callbacks end here. */
VELMORA_SPARKLE_EXPORT void WIN_SPARKLE_CALL win_sparkle_cleanup(void);
VELMORA_SPARKLE_EXPORT void WIN_SPARKLE_CALL win_sparkle_set_appcast_url(const char* url);
/* 1 when `pubkey` is the base64 form of a 32-byte Ed25519 public key, else 0. */
VELMORA_SPARKLE_EXPORT int WIN_SPARKLE_CALL win_sparkle_set_eddsa_public_key(const char* pubkey);
VELMORA_SPARKLE_EXPORT void WIN_SPARKLE_CALL win_sparkle_set_update_check_interval(int interval);
VELMORA_SPARKLE_EXPORT void WIN_SPARKLE_CALL win_sparkle_set_automatic_check_for_updates(int state);
VELMORA_SPARKLE_EXPORT void WIN_SPARKLE_CALL win_sparkle_check_update_with_ui(void);
VELMORA_SPARKLE_EXPORT void WIN_SPARKLE_CALL win_sparkle_check_update_without_ui(void);

typedef void(WIN_SPARKLE_CALL* win_sparkle_error_callback_t)(void);
typedef void(WIN_SPARKLE_CALL* win_sparkle_did_find_update_callback_t)(void);
typedef void(WIN_SPARKLE_CALL* win_sparkle_did_not_find_update_callback_t)(void);
VELMORA_SPARKLE_EXPORT void WIN_SPARKLE_CALL
win_sparkle_set_error_callback(win_sparkle_error_callback_t callback);
VELMORA_SPARKLE_EXPORT void WIN_SPARKLE_CALL
win_sparkle_set_did_find_update_callback(win_sparkle_did_find_update_callback_t callback);
VELMORA_SPARKLE_EXPORT void WIN_SPARKLE_CALL
win_sparkle_set_did_not_find_update_callback(win_sparkle_did_not_find_update_callback_t callback);

/* Ours: the same moments with their data, called on the framework's thread. */
typedef void (*velmora_sparkle_found_callback_t)(const char* version, const char* download_url);
typedef void (*velmora_sparkle_progress_callback_t)(double progress); /* 0 to 1 */
typedef void (*velmora_sparkle_ready_callback_t)(const char* version, const char* file_path);
typedef void (*velmora_sparkle_error_message_callback_t)(const char* message);
typedef void (*velmora_sparkle_not_found_callback_t)(const char* current_version);
VELMORA_SPARKLE_EXPORT void velmora_sparkle_set_found_callback(velmora_sparkle_found_callback_t);
VELMORA_SPARKLE_EXPORT void velmora_sparkle_set_progress_callback(
    velmora_sparkle_progress_callback_t);
VELMORA_SPARKLE_EXPORT void velmora_sparkle_set_ready_callback(velmora_sparkle_ready_callback_t);
VELMORA_SPARKLE_EXPORT void velmora_sparkle_set_error_message_callback(
    velmora_sparkle_error_message_callback_t);
VELMORA_SPARKLE_EXPORT void velmora_sparkle_set_not_found_callback(
    velmora_sparkle_not_found_callback_t);
/* The version the feed's items are compared with (the application's own). */
VELMORA_SPARKLE_EXPORT void velmora_sparkle_set_current_version(const char* version);

/* Ours, added beside the ready callback, which stays as it was: the same
 * moment with the SHA-256 of the very bytes whose signature verified
 * (sha256_size is 32), hashed in memory before they were written. The file in
 * the download folder may be replaced at any time after; whoever hands it on
 * compares what it reads there with this digest. When both are set, both are
 * called, this one first. */
typedef void (*velmora_sparkle_update_verified_callback_t)(const char* version,
                                                           const char* file_path,
                                                           const unsigned char* sha256,
                                                           size_t sha256_size);
VELMORA_SPARKLE_EXPORT void velmora_sparkle_set_update_verified_callback(
    velmora_sparkle_update_verified_callback_t);

#ifdef __cplusplus
}
#endif

#endif /* VELMORA_WINSPARKLE_H_ */
