#pragma once

// The certificate map sent to the application for one listed certificate,
// and the conversions of its values from the certificate context.

#include "channels/plugin_client.hpp"
#include "win32_api.h"

#include <cstdint>
#include <string>

namespace sigcard_windows {

// The simple display name of the subject, or with CERT_NAME_ISSUER_FLAG of
// the issuer, as UTF-8: "Unknown" when nothing but the terminator comes back.
std::string nameOf(PCCERT_CONTEXT certificate, DWORD flags);
// The serial as the certificate information holds it (least significant byte
// first), written most significant first in upper-case hexadecimal.
std::string serialHexOf(const CRYPT_INTEGER_BLOB& serial);
// Milliseconds since 1 January 1970 UTC of a FILETIME (100 ns ticks since 1601).
std::int64_t unixMillisOf(const FILETIME& time);

velmora::channels::EncodableMap certificateMapOf(PCCERT_CONTEXT certificate);

}  // namespace sigcard_windows
