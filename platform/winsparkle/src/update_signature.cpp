/*
 * Checks Ed25519 signatures with OpenSSL over data held in memory and gives out a SHA-256 only for
 * data that passed. verifiedSha256 calls verifyEdSignature before hashing, and a library failure
 * ends in the same refusal as a wrong signature.
 */
#include "update_signature.hpp"

#include "handles/openssl_handles.hpp"

#include <openssl/evp.h>

namespace velmora::winsparkle {

std::optional<Bytes> decodeEdPublicKey(std::string_view base64) {
  auto key = fromBase64(base64);
  if (!key || key->size() != 32) return std::nullopt;
  return key;
}

bool verifyEdSignature(BytesView publicKey, BytesView data, std::string_view signatureBase64) {
  const auto signature = fromBase64(signatureBase64);
  // Lengths are settled before OpenSSL gets the pointers: 64 bytes for the signature, 32 for the
  // raw key.
  if (!signature || signature->size() != 64 || publicKey.size() != 32) return false;
  UniqueHandle<EVP_PKEY> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
  UniqueHandle<EVP_MD_CTX> context(EVP_MD_CTX_new());
  if (!key || !context) return false;
  // The digest type stays null because Ed25519 does its own hashing and takes the whole message in
  // one call.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(context.get(), signature->data(), signature->size(), data.data(),
                          data.size()) == 1;
}

std::optional<Sha256Digest> verifiedSha256(BytesView publicKey, BytesView data,
                                           std::string_view signatureBase64) {
  if (!verifyEdSignature(publicKey, data, signatureBase64)) return std::nullopt;
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    return std::nullopt;
  }
  return digest;
}

}  // namespace velmora::winsparkle
