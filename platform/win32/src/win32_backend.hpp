#pragma once

// What stands behind our Linux form of the Windows API: the user's certificate
// store, the key storage providers and the smart-card readers. win32_api.cpp
// keeps the API's own rules (handles, size queries, last-error codes, who
// frees what) and asks the backend only about the token world, so that every
// backend (the scriptable one of the tests, one over PKCS#11 and pcsc-lite)
// shares those rules.

#include "bytes/bytes.hpp"
#include "win32_api.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::win32 {

using Status = std::int32_t;      // SECURITY_STATUS / LONG
using ErrorCode = std::uint32_t;  // what GetLastError gives

// One certificate of the current user's "MY" store.
struct StoredCertificate {
  Bytes der;
  Bytes keyIdentifier;  // the key identifier property; empty: not set
  // The key provider information property: absent when the certificate has no key.
  std::optional<std::u16string> providerName;
  std::u16string containerName;
};

// A private key opened through the key storage provider.
class PrivateKey {
 public:
  virtual ~PrivateKey() = default;
  // The "SmartCardReader" property; absent when the key is not on a card.
  virtual std::optional<std::u16string> readerName() const = 0;
  virtual std::size_t signatureSize() const = 0;
  // The size query of a signing call: 0 or a failure status.
  virtual Status prepareSignature() = 0;
  // RSA PKCS#1 v1.5 over the DigestInfo of `hash` for `hashAlgorithm` ("SHA256").
  virtual Status signPkcs1(const std::u16string& hashAlgorithm, BytesView hash,
                           Bytes& signature) = 0;
  // The "Algorithm Group" property: "RSA" or "ECDSA".
  virtual std::u16string algorithmGroup() const { return u"RSA"; }
  // ECDSA over `hash` as given, the signature as the provider gives it: r and
  // s, each as wide as the curve's order, one after the other.
  virtual Status signEcdsa(BytesView /*hash*/, Bytes& /*signature*/) { return NTE_NOT_SUPPORTED; }
  // The window in front of which a PIN question belongs (the "HWND Handle" property).
  virtual void setParentWindow(void* /*window*/) {}
};

class CardConnection {
 public:
  virtual ~CardConnection() = default;
  virtual std::uint32_t activeProtocol() const = 0;  // SCARD_PROTOCOL_T0 or _T1
  virtual Status transmit(BytesView command, Bytes& response) = 0;
  // How the card is left (SCARD_LEAVE_CARD, _RESET_CARD, ...) when disconnected.
  virtual void disconnect(std::uint32_t /*disposition*/) {}
};

class Backend {
 public:
  virtual ~Backend() = default;

  virtual Status openStorageProvider(const std::u16string& name) = 0;
  // The "MY" store's certificates in store order, or absent when it does not open.
  virtual std::optional<std::vector<StoredCertificate>> openMyStore() = 0;
  // Opens the key of `certificate`; `silent` forbids any user interaction.
  // Gives the key or the error code that GetLastError then reports.
  struct AcquiredKey {
    std::unique_ptr<PrivateKey> key;
    ErrorCode error = 0;
  };
  virtual AcquiredKey acquireKey(const StoredCertificate& certificate, bool silent) = 0;

  virtual Status establishContext() = 0;
  // Reader names, or a failure status (SCARD_E_NO_READERS_AVAILABLE when none).
  virtual Status listReaders(std::vector<std::u16string>& readers) = 0;
  virtual Status connect(const std::u16string& reader, std::uint32_t shareMode,
                         std::uint32_t preferredProtocols,
                         std::unique_ptr<CardConnection>& card) = 0;
};

// The backend behind the API in this process. Until one is set, an empty
// world: the provider opens, the store is empty, no reader is attached.
void setBackend(std::shared_ptr<Backend> backend);
std::shared_ptr<Backend> backend();

// A backend installed for as long as this lives (the host's context owns
// one); the one before comes back when it goes.
class InstalledBackend {
 public:
  explicit InstalledBackend(std::shared_ptr<Backend> installed) : previous_(backend()) {
    setBackend(std::move(installed));
  }
  ~InstalledBackend() { setBackend(std::move(previous_)); }
  InstalledBackend(const InstalledBackend&) = delete;
  InstalledBackend& operator=(const InstalledBackend&) = delete;

 private:
  std::shared_ptr<Backend> previous_;
};

// Handles (stores, certificate contexts, keys, providers, smart-card contexts,
// card connections, reader lists) handed out and not yet released: tests
// check that every call releases what it opened.
std::size_t openHandleCount();

}  // namespace velmora::win32
