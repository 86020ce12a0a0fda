#pragma once

// The scriptable token world of the tests: a "MY" store of real certificates
// with real RSA keys, readers with or without a card, and cards whose answers
// to VERIFY, and whose failures, the test decides. Set it up between calls;
// the plugin's handlers read it on the thread that runs them.

#include "handles/openssl_handles.hpp"
#include "handles/unique_handle.hpp"
#include "win32_api.h"
#include "win32_backend.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::win32 {

struct ScriptedCard {
  // The status words answered to 00 20 00 P2, by P2; a P2 without an entry
  // answers 6A 86 (wrong P1/P2).
  std::map<std::uint8_t, Bytes> verifyAnswers;
  Status transmitStatus = SCARD_S_SUCCESS;  // set: every command fails with it
  std::uint32_t protocol = SCARD_PROTOCOL_T1;
  std::vector<Bytes> commands;              // what the card received, in order
  std::vector<std::uint32_t> dispositions;  // how each connection left the card
};

struct ScriptedReader {
  std::u16string name;
  std::optional<ScriptedCard> card;  // absent: the reader is empty
};

struct ScriptedCertificate {
  Bytes der;
  std::shared_ptr<EVP_PKEY> key;  // the private key on the token
  Bytes keyIdentifier;            // empty: Windows' own (SKI or SHA-1 of the key)
  std::optional<std::u16string> providerName = std::u16string(MS_SMART_CARD_KEY_STORAGE_PROVIDER);
  std::optional<std::u16string> readerName;  // the "SmartCardReader" property
  // Failures the provider reports. A key whose reader holds no card cannot be
  // opened silently (NTE_DEVICE_NOT_FOUND) unless a status is set here.
  ErrorCode silentAcquireError = 0;
  ErrorCode acquireError = 0;  // opening for signing (PIN dialog allowed)
  Status signSizeStatus = 0;   // the size query of NCryptSignHash
  Status signStatus = 0;       // the signing call itself
};

class ScriptedToken final : public Backend, public std::enable_shared_from_this<ScriptedToken> {
 public:
  ScriptedCertificate& addCertificate(Bytes der, EVP_PKEY* key, std::u16string readerName = {});
  ScriptedReader& addReader(std::u16string name, bool withCard);
  ScriptedReader* reader(const std::u16string& name);

  Status providerStatus = 0;
  bool storeFails = false;
  Status contextStatus = SCARD_S_SUCCESS;
  Status listStatus = SCARD_S_SUCCESS;

  // What the plugin did with the token.
  int providerOpens = 0;
  int interactiveAcquisitions = 0;     // the only moments a PIN dialog could appear
  int signatures = 0;                  // signing calls that reached the key
  void* parentWindow = nullptr;        // the last window a key was told to ask in front of
  std::function<void()> whileSigning;  // runs inside each signing call (a nested event loop)

  std::vector<ScriptedCertificate> certificates;
  std::vector<ScriptedReader> readers;

  Status openStorageProvider(const std::u16string& name) override;
  std::optional<std::vector<StoredCertificate>> openMyStore() override;
  AcquiredKey acquireKey(const StoredCertificate& certificate, bool silent) override;
  Status establishContext() override;
  Status listReaders(std::vector<std::u16string>& names) override;
  // Only shared connections: the key storage provider holds the card too.
  Status connect(const std::u16string& reader, std::uint32_t shareMode,
                 std::uint32_t preferredProtocols, std::unique_ptr<CardConnection>& card) override;
  int openConnections = 0;

 private:
  ScriptedCertificate* find(const StoredCertificate& certificate);
};

}  // namespace velmora::win32
