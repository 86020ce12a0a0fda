#pragma once

// Update archives are signed with Ed25519; the application carries the public
// key as the base64 form of its 32 bytes.

#include "bytes/bytes.hpp"

#include <optional>
#include <string_view>

namespace velmora::winsparkle {

// The key's 32 bytes, or nullopt when the text is not base64 of exactly 32 bytes.
std::optional<Bytes> decodeEdPublicKey(std::string_view base64);

// True when `signatureBase64` is a valid Ed25519 signature of `data` by `publicKey`.
bool verifyEdSignature(BytesView publicKey, BytesView data, std::string_view signatureBase64);

}  // namespace velmora::winsparkle
