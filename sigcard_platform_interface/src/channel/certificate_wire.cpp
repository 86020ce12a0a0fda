/*
 * Turns the reply to getCertificates, a list of maps, into QesCertificate objects.
 * certificatesFromReply reads each map through small typed readers that throw ChannelFormatError
 * when a key is missing or its value has the wrong type. One bad entry therefore rejects the whole
 * reply, and no partial list is returned.
 */
#include "channel/certificate_wire.hpp"

#include "handles/openssl_handles.hpp"

#include <openssl/bn.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace velmora::sigcard {
namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

// Searches entry by entry and skips keys that are not text. The result refers into the map, so it
// is valid only as long as the map is.
const EncodableValue& required(const EncodableMap& map, std::string_view key) {
  for (const auto& [k, value] : map) {
    if (const auto* text = k.getIf<std::string>(); text != nullptr && *text == key) return value;
  }
  throw ChannelFormatError("getCertificates: missing \"" + std::string(key) + "\"");
}

const std::string& text(const EncodableMap& map, std::string_view key) {
  const auto* value = required(map, key).getIf<std::string>();
  if (value == nullptr) {
    throw ChannelFormatError("getCertificates: \"" + std::string(key) + "\" is not text");
  }
  return *value;
}

// Bytes as a byte array, or as a list of integers from 0 to 255.
Bytes bytes(const EncodableMap& map, std::string_view key) {
  const EncodableValue& value = required(map, key);
  if (const auto* array = value.getIf<std::vector<std::uint8_t>>()) return *array;
  if (const auto* list = value.getIf<EncodableList>()) {
    Bytes out;
    out.reserve(list->size());
    for (const auto& item : *list) {
      // A bad item ends the loop early, which leaves out shorter than the list and leads to the
      // throw below: 1, 300, 2 stops with one byte of three. An empty list gives empty bytes.
      const auto* number = item.getIf<std::int32_t>();
      if (number == nullptr || *number < 0 || *number > 255) break;
      out.push_back(static_cast<std::uint8_t>(*number));
    }
    if (out.size() == list->size()) return out;
  }
  throw ChannelFormatError("getCertificates: \"" + std::string(key) + "\" is not a byte list");
}

TimePoint millisecondsSinceEpoch(const EncodableMap& map, std::string_view key) {
  const EncodableValue& value = required(map, key);
  std::int64_t millis = 0;
  // Both integer widths are accepted, and a 32-bit value is widened before it becomes a time.
  if (const auto* wide = value.getIf<std::int64_t>()) {
    millis = *wide;
  } else if (const auto* narrow = value.getIf<std::int32_t>()) {
    millis = *narrow;
  } else {
    throw ChannelFormatError("getCertificates: \"" + std::string(key) + "\" is not an integer");
  }
  return TimePoint(std::chrono::milliseconds(millis));
}

}  // namespace

Bytes parseSerialNumber(std::string_view digits, SerialRadix radix) {
  const bool hex = radix == SerialRadix::hexadecimal;
  // Checked before OpenSSL sees the text, because its readers also take a leading minus sign and
  // stop quietly at the first character that is no digit. Empty text is refused too.
  const bool valid = !digits.empty() && std::all_of(digits.begin(), digits.end(), [hex](char c) {
    return hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0
               : std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
  if (!valid) {
    throw ChannelFormatError(std::string("getCertificates: serialNumber is not ") +
                             (hex ? "hexadecimal" : "decimal") + ": " + std::string(digits));
  }
  // OpenSSL needs a terminated string, which a string_view does not promise.
  const std::string copy(digits);
  BIGNUM* raw = nullptr;
  const int read = hex ? BN_hex2bn(&raw, copy.c_str()) : BN_dec2bn(&raw, copy.c_str());
  // Owned before the check, so the number is freed if the throw below is taken.
  UniqueHandle<BIGNUM> number(raw);
  if (read != static_cast<int>(copy.size()) || !number) {
    throw ChannelFormatError("getCertificates: serialNumber cannot be read: " + copy);
  }
  // Big-endian without leading zeros: hexadecimal "00FF" gives the single byte FF, and "10" gives
  // 10 in hexadecimal but 0A in decimal. Zero gives no bytes at all.
  Bytes magnitude(static_cast<std::size_t>(BN_num_bytes(number.get())));
  BN_bn2bin(number.get(), magnitude.data());
  return magnitude;
}

std::vector<QesCertificate> certificatesFromReply(const EncodableValue& reply, SerialRadix radix) {
  // A null reply means no certificates, while any other value that is not a list is an error.
  if (reply.isNull()) return {};
  const auto* list = reply.getIf<EncodableList>();
  if (list == nullptr) throw ChannelFormatError("getCertificates: the reply is not a list");
  std::vector<QesCertificate> certificates;
  certificates.reserve(list->size());
  for (const EncodableValue& entry : *list) {
    const auto* map = entry.getIf<EncodableMap>();
    if (map == nullptr) throw ChannelFormatError("getCertificates: an entry is not a map");
    QesCertificate::Fields fields;
    fields.keyId = bytes(*map, "keyId");
    fields.subjectCN = text(*map, "subjectCN");
    fields.issuerCN = text(*map, "issuerCN");
    fields.serialNumber = parseSerialNumber(text(*map, "serialNumber"), radix);
    fields.notBefore = millisecondsSinceEpoch(*map, "notBefore");
    fields.notAfter = millisecondsSinceEpoch(*map, "notAfter");
    fields.derData = bytes(*map, "derData");
    certificates.emplace_back(std::move(fields));
  }
  return certificates;
}

}  // namespace velmora::sigcard
