/*
 * Turns a Windows certificate context into the map of plain values sent to the application.
 * certificateMapOf gathers the values, and the other functions each convert one kind: key
 * identifier, name, serial or time. Everything is copied, so the map stays valid after the caller
 * frees the context.
 */
#include "certificate_map.h"

#include <vector>

namespace sigcard_windows {

using velmora::channels::EncodableMap;
using velmora::channels::EncodableValue;

namespace {

std::vector<std::uint8_t> keyIdentifierOf(PCCERT_CONTEXT certificate) {
  DWORD size = 0;
  // The first call asks only for the size; a missing or empty property gives an empty vector, and
  // the map still gets its keyId entry.
  if (!CertGetCertificateContextProperty(certificate, CERT_KEY_IDENTIFIER_PROP_ID, nullptr,
                                         &size) ||
      size == 0) {
    return {};
  }
  std::vector<std::uint8_t> value(size);
  if (!CertGetCertificateContextProperty(certificate, CERT_KEY_IDENTIFIER_PROP_ID, value.data(),
                                         &size)) {
    return {};
  }
  // The second call stores the number of bytes written in size, so the vector is cut to that.
  value.resize(size);
  return value;
}

}  // namespace

std::string nameOf(PCCERT_CONTEXT certificate, DWORD flags) {
  WCHAR buffer[256] = {};
  const DWORD length =
      CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, flags, nullptr, buffer, 256);
  if (length <= 1) return "Unknown";
  if (buffer[0] == 0) return "";
  // Passing -1 makes the count include the terminator: "Ana" gives 4, and the string is cut back
  // to 3 once converted.
  const int utf8Length = WideCharToMultiByte(CP_UTF8, 0, buffer, -1, nullptr, 0, nullptr, nullptr);
  if (utf8Length <= 1) return "";
  std::string name(static_cast<std::size_t>(utf8Length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, buffer, -1, name.data(), utf8Length, nullptr, nullptr);
  name.resize(static_cast<std::size_t>(utf8Length) - 1);  // without the terminator
  return name;
}

std::string serialHexOf(const CRYPT_INTEGER_BLOB& serial) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(static_cast<std::size_t>(serial.cbData) * 2);
  // The index runs from cbData down to 1 because an unsigned i >= 0 would never turn false. Bytes
  // 0A 01 become "010A"; leading zeros are kept.
  for (DWORD i = serial.cbData; i > 0; --i) {
    const std::uint8_t byte = serial.pbData[i - 1];
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

std::int64_t unixMillisOf(const FILETIME& time) {
  const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                              static_cast<std::uint64_t>(time.dwLowDateTime);
  // 10000 ticks make a millisecond, and the constant is the milliseconds from 1601 to 1970.
  // 116444736000000000 ticks therefore give 0, and the signed subtraction lets earlier dates come
  // out negative.
  return static_cast<std::int64_t>(ticks / 10000u) - 11644473600000LL;
}

EncodableMap certificateMapOf(PCCERT_CONTEXT certificate) {
  const CERT_INFO& info = *certificate->pCertInfo;
  // Inserted one by one: GCC 12 misreads an initializer list of variants.
  EncodableMap map;
  map.emplace("keyId", keyIdentifierOf(certificate));
  map.emplace("subjectCN", nameOf(certificate, 0));
  map.emplace("issuerCN", nameOf(certificate, CERT_NAME_ISSUER_FLAG));
  map.emplace("serialNumber", serialHexOf(info.SerialNumber));
  map.emplace("notBefore", unixMillisOf(info.NotBefore));
  map.emplace("notAfter", unixMillisOf(info.NotAfter));
  map.emplace("derData",
              std::vector<std::uint8_t>(certificate->pbCertEncoded,
                                        certificate->pbCertEncoded + certificate->cbCertEncoded));
  return map;
}

}  // namespace sigcard_windows
