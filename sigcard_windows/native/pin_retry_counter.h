#pragma once

// The card's PIN retry counter, read with ISO 7816-4 VERIFY without data,
// which reports the counter without presenting a PIN or changing it.

#include "win32_api.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sigcard_windows {

inline constexpr int kPinAlreadyVerified = -2;
inline constexpr int kPinCountUnknown = -1;

// The reader holding the key of the certificate with this key identifier
// (its "SmartCardReader" property), or empty.
std::basic_string<WCHAR> readerNameForKey(const std::vector<std::uint8_t>& keyId);
// The name property of a key already opened, or empty.
std::basic_string<WCHAR> readerNameOf(NCRYPT_KEY_HANDLE key);
// A text property of a key already opened ("Algorithm Group"), or empty.
std::basic_string<WCHAR> textPropertyOf(NCRYPT_KEY_HANDLE key, LPCWSTR property);
// 0 to 15 attempts left (0: blocked), kPinAlreadyVerified, or kPinCountUnknown.
int readPinRetryCounter(const std::basic_string<WCHAR>& readerName);

}  // namespace sigcard_windows
