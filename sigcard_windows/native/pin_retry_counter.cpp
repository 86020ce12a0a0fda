/*
 * Finds which reader holds a certificate's key and asks the card in it how many PIN attempts are
 * left. A key identifier leads to a certificate in the user's store, then to its key, then to that
 * key's reader property. The name found this way is what the counter query connects to. The two
 * halves share no state, and handles opened here are released before the function returns.
 */
#include "pin_retry_counter.h"

#include "win_resources.h"

#include <array>

namespace sigcard_windows {

std::basic_string<WCHAR> readerNameOf(NCRYPT_KEY_HANDLE key) {
  return textPropertyOf(key, NCRYPT_READER_PROPERTY);
}

std::basic_string<WCHAR> textPropertyOf(NCRYPT_KEY_HANDLE key, LPCWSTR property) {
  DWORD size = 0;
  // The first call only asks for the length in bytes. A failed call and an empty property both
  // give an empty string, so callers cannot tell them apart.
  if (NCryptGetProperty(key, property, nullptr, 0, &size, 0) < 0 || size == 0) {
    return {};
  }
  std::vector<BYTE> value(size, 0);
  if (NCryptGetProperty(key, property, value.data(), size, &size, 0) < 0) {
    return {};
  }
  // UTF-16 text up to its first terminator; a value without one ends with the buffer.
  std::basic_string<WCHAR> name;
  // Bytes are joined low first: 0x41 0x00 becomes 0x0041. An odd last byte is ignored.
  for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
    const auto unit = static_cast<WCHAR>(value[i] | (value[i + 1] << 8));
    if (unit == 0) break;
    name.push_back(unit);
  }
  return name;
}

std::basic_string<WCHAR> readerNameForKey(const std::vector<std::uint8_t>& keyId) {
  CertStore store = CertStore::openMy();
  if (!store) return {};
  CRYPT_HASH_BLOB wanted{static_cast<DWORD>(keyId.size()), const_cast<BYTE*>(keyId.data())};
  CertContext certificate(CertFindCertificateInStore(store.get(),
                                                     X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                                     CERT_FIND_KEY_IDENTIFIER, &wanted, nullptr));
  if (!certificate) return {};
  // Silent, since looking up a reader must not open a PIN dialog.
  CertificateKey key(certificate.get(), /*silent=*/true);
  certificate.reset();
  store.close();
  if (!key) return {};
  return readerNameOf(key.get());
}

int readPinRetryCounter(const std::basic_string<WCHAR>& readerName) {
  CardContext context;
  if (!context) return kPinCountUnknown;
  CardConnection card(context, readerName.c_str());
  if (!card) return kPinCountUnknown;
  const LPCSCARD_IO_REQUEST protocol =
      card.activeProtocol() == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;

  // Global and specific PIN references, as cards differ in which they answer.
  for (const BYTE reference : std::array<BYTE, 4>{0x00, 0x80, 0x01, 0x81}) {
    const std::array<BYTE, 4> verify{0x00, 0x20, 0x00, reference};
    std::array<BYTE, 8> response{};
    // Capacity on entry, bytes received on return, so it is set afresh for each reference.
    DWORD received = static_cast<DWORD>(response.size());
    if (SCardTransmit(card.get(), protocol, verify.data(), static_cast<DWORD>(verify.size()),
                      nullptr, response.data(), &received) != SCARD_S_SUCCESS ||
        received < 2) {
      continue;
    }
    // The status word is the last two bytes; the length check above keeps these indexes in range.
    const BYTE sw1 = response[received - 2];
    const BYTE sw2 = response[received - 1];
    // The low four bits of SW2 are the count: 63 C3 gives 3. Statuses not matched here move on to
    // the next reference.
    if (sw1 == 0x63 && (sw2 & 0xF0) == 0xC0) return sw2 & 0x0F;
    if (sw1 == 0x69 && sw2 == 0x83) return 0;  // authentication method blocked
    if (sw1 == 0x90 && sw2 == 0x00) return kPinAlreadyVerified;
  }
  return kPinCountUnknown;
}

}  // namespace sigcard_windows
