#include "key_signing.h"

#include "pin_retry_counter.h"

namespace sigcard_windows {

using Bytes = std::vector<std::uint8_t>;

Bytes ecdsaSignatureDer(const Bytes& raw) {
  auto integer = [](const std::uint8_t* begin, const std::uint8_t* end) {
    while (begin + 1 < end && *begin == 0) ++begin;  // minimal: no leading zero octets
    Bytes value(begin, end);
    if (!value.empty() && (value.front() & 0x80) != 0)
      value.insert(value.begin(), 0x00);  // positive
    Bytes out{0x02};
    out.push_back(static_cast<std::uint8_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
    return out;
  };
  const std::size_t half = raw.size() / 2;
  Bytes body = integer(raw.data(), raw.data() + half);
  const Bytes s = integer(raw.data() + half, raw.data() + raw.size());
  body.insert(body.end(), s.begin(), s.end());
  // r and s of curves up to P-521 (66 octets each): the body stays under 128
  // octets only up to P-384, so the long length form is written when needed.
  Bytes out{0x30};
  if (body.size() >= 0x80) out.push_back(0x81);
  out.push_back(static_cast<std::uint8_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Signed signWithKey(NCRYPT_KEY_HANDLE key, Bytes& hash, HWND window) {
  // The provider's PIN dialog belongs in front of the application's window,
  // not behind it while the window's thread waits for the token.
  if (window != nullptr) {
    NCryptSetProperty(key, NCRYPT_WINDOW_HANDLE_PROPERTY, reinterpret_cast<PBYTE>(&window),
                      static_cast<DWORD>(sizeof(window)), 0);
  }
  const bool ecdsa =
      textPropertyOf(key, NCRYPT_ALGORITHM_GROUP_PROPERTY) == NCRYPT_ECDSA_ALGORITHM_GROUP;
  BCRYPT_PKCS1_PADDING_INFO padding{BCRYPT_SHA256_ALGORITHM};
  void* paddingInfo = ecdsa ? nullptr : &padding;
  const DWORD flags = ecdsa ? 0 : BCRYPT_PAD_PKCS1;
  Signed out;
  DWORD size = 0;
  out.status = NCryptSignHash(key, paddingInfo, hash.data(), static_cast<DWORD>(hash.size()),
                              nullptr, 0, &size, flags);
  if (out.status < 0) {
    out.failedCall = "NCryptSignHash (size) failed: ";
    return out;
  }
  out.signature.assign(size, 0);
  out.status =
      NCryptSignHash(key, paddingInfo, hash.data(), static_cast<DWORD>(hash.size()),
                     out.signature.data(), static_cast<DWORD>(out.signature.size()), &size, flags);
  if (out.status < 0) {
    out.failedCall = "NCryptSignHash failed: ";
    out.signature.clear();
    return out;
  }
  out.signature.resize(size);
  if (ecdsa) {
    if (out.signature.empty() || out.signature.size() % 2 != 0 || out.signature.size() > 132) {
      out.status = NTE_INVALID_PARAMETER;
      out.failedCall = "NCryptSignHash gave no ECDSA signature: ";
      out.signature.clear();
      return out;
    }
    out.signature = ecdsaSignatureDer(out.signature);
  }
  return out;
}

}  // namespace sigcard_windows
