#pragma once

// Update archives are signed with Ed25519; the application carries the public
// key as the base64 form of its 32 bytes.

#include "bytes/bytes.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora::winsparkle {

// The key's 32 bytes, or nullopt when the text is not base64 of exactly 32 bytes.
std::optional<Bytes> decodeEdPublicKey(std::string_view base64);

// True when `signatureBase64` is a valid Ed25519 signature of `data` by `publicKey`.
bool verifyEdSignature(BytesView publicKey, BytesView data, std::string_view signatureBase64);

using Sha256Digest = std::array<std::uint8_t, 32>;

// The SHA-256 of `data` when `signatureBase64` is a valid signature of it,
// hashed from the same memory the signature was checked on; nullopt when it
// does not verify. The archive is handed on by its digest, never by its file:
// the download folder is shared, and a file read again later may be another.
std::optional<Sha256Digest> verifiedSha256(BytesView publicKey, BytesView data,
                                           std::string_view signatureBase64);

}  // namespace velmora::winsparkle
