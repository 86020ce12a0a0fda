#pragma once

// Where CNG and smart-card statuses become the channel's error replies, so
// each status set is written once.

#include "channels/plugin_client.hpp"
#include "win32_api.h"

namespace sigcard_windows {

inline constexpr const char* kPinLockedMessage = "PIN is locked after too many wrong attempts";
inline constexpr const char* kUserCancelledMessage = "User cancelled PIN entry";
inline constexpr const char* kNoPrivateKeyMessage =
    "This certificate has no private key on the token";

// A failed acquisition of the key for signing, by the thread's last error.
void replyKeyAcquisitionFailure(velmora::channels::MethodResult& result, DWORD error);
// A failed NCryptSignHash; `prefix` names the call ("NCryptSignHash (size) failed: ").
void replySigningFailure(velmora::channels::MethodResult& result, SECURITY_STATUS status,
                         const char* prefix);

}  // namespace sigcard_windows
