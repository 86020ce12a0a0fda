/* The messenger and registrar C API that the host exports to plugins. Plugins
 * are shared libraries that reach the application only through these
 * functions; values on the wire are encoded with the standard codec. */
#ifndef VELMORA_MESSENGER_C_API_H_
#define VELMORA_MESSENGER_C_API_H_

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define VELMORA_HOST_EXPORT __declspec(dllexport)
#else
#define VELMORA_HOST_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VelmoraMessenger* VelmoraMessengerRef;
typedef struct VelmoraPluginRegistrar* VelmoraPluginRegistrarRef;
/* Identifies one incoming message until its response is sent (exactly once). */
typedef struct VelmoraResponseHandle VelmoraResponseHandle;

typedef void (*VelmoraBinaryReply)(const uint8_t* data, size_t size, void* user_data);
typedef void (*VelmoraMessageCallback)(VelmoraMessengerRef messenger, const char* channel,
                                       const uint8_t* data, size_t size,
                                       VelmoraResponseHandle* response, void* user_data);
typedef void (*VelmoraRegistrarDestroyed)(VelmoraPluginRegistrarRef registrar);

VELMORA_HOST_EXPORT VelmoraMessengerRef
VelmoraPluginRegistrarGetMessenger(VelmoraPluginRegistrarRef registrar);
/* The host's top-level window (an HWND on Windows), or null before there is
 * one: what a plugin puts system dialogs in front of. */
VELMORA_HOST_EXPORT void* VelmoraPluginRegistrarGetView(VelmoraPluginRegistrarRef registrar);
/* Called once when the host destroys the registrar (engine shutdown). */
VELMORA_HOST_EXPORT void VelmoraPluginRegistrarSetDestructionHandler(
    VelmoraPluginRegistrarRef registrar, VelmoraRegistrarDestroyed callback);

/* Sends a message; `reply` (may be null) receives the answer on the host's
 * dispatcher. False when nobody listens on the channel: `reply` is then never called. */
VELMORA_HOST_EXPORT bool VelmoraMessengerSend(VelmoraMessengerRef messenger, const char* channel,
                                              const uint8_t* data, size_t size,
                                              VelmoraBinaryReply reply, void* user_data);
VELMORA_HOST_EXPORT void VelmoraMessengerSendResponse(VelmoraMessengerRef messenger,
                                                      VelmoraResponseHandle* response,
                                                      const uint8_t* data, size_t size);
/* Installs (or, with a null callback, removes) the handler of a channel. */
VELMORA_HOST_EXPORT void VelmoraMessengerSetCallback(VelmoraMessengerRef messenger,
                                                     const char* channel,
                                                     VelmoraMessageCallback callback,
                                                     void* user_data);

#ifdef __cplusplus
}
#endif

#endif /* VELMORA_MESSENGER_C_API_H_ */
