/*
 * Plays a token world from records held in memory. A store entry from openMyStore carries a
 * container name built from the certificate's position, and acquireKey turns that name back into
 * the record and hands out a key that signs through OpenSSL. Card connections go through connect
 * and answer from the reader's scripted card. Keys and connections share ownership of the token
 * and look their record up again on each use, so changes to the script reach objects already
 * handed out. Both also write counters and logs back into the token.
 */
#include "scripted_token.hpp"

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>

namespace velmora::win32 {
namespace {

// Keeps an index rather than a pointer, because growth of the certificates vector would move the
// records. Entries must keep their positions while a key is in use; an index past the end makes
// at() throw.
class ScriptedKey final : public PrivateKey {
 public:
  ScriptedKey(std::shared_ptr<ScriptedToken> token, std::size_t index)
      : token_(std::move(token)), index_(index) {}

  std::optional<std::u16string> readerName() const override { return certificate().readerName; }
  std::size_t signatureSize() const override {
    return static_cast<std::size_t>(EVP_PKEY_get_size(certificate().key.get()));
  }
  Status prepareSignature() override { return certificate().signSizeStatus; }

  void setParentWindow(void* window) override { token_->parentWindow = window; }
  Status signPkcs1(const std::u16string& hashAlgorithm, BytesView hash, Bytes& signature) override {
    ScriptedCertificate& c = certificate();
    // Counted before the scripted outcomes, so a signing that then fails, or names another hash,
    // still counts.
    ++token_->signatures;
    if (token_->whileSigning) token_->whileSigning();
    if (c.signStatus < 0) return c.signStatus;
    if (hashAlgorithm != BCRYPT_SHA256_ALGORITHM) return NTE_NOT_SUPPORTED;
    UniqueHandle<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new(c.key.get(), nullptr));
    // OpenSSL reads length as the room in the buffer and overwrites it with the bytes written,
    // hence the resize after the call.
    std::size_t length = signatureSize();
    signature.assign(length, 0);
    // With PKCS#1 padding and SHA-256 named, the DigestInfo is built around the hash.
    if (!context || EVP_PKEY_sign_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_sign(context.get(), signature.data(), &length, hash.data(), hash.size()) != 1) {
      // Drops the zero-filled buffer so that a failed call cannot pass for a signature of the
      // right length.
      signature.clear();
      return NTE_INVALID_PARAMETER;
    }
    signature.resize(length);
    return 0;
  }

 private:
  ScriptedCertificate& certificate() const { return token_->certificates.at(index_); }
  std::shared_ptr<ScriptedToken> token_;
  std::size_t index_;
};

// Its lifetime is what openConnections measures: the constructor raises the count and the
// destructor lowers it. While the count is not zero, acquireKey refuses interactive requests.
class ScriptedConnection final : public CardConnection {
 public:
  ScriptedConnection(std::shared_ptr<ScriptedToken> token, std::u16string reader)
      : token_(std::move(token)), reader_(std::move(reader)) {
    ++token_->openConnections;
  }
  ~ScriptedConnection() override { --token_->openConnections; }

  // Only records the disposition; the connection counts as open until the object is destroyed.
  // With the card gone, nothing is recorded.
  void disconnect(std::uint32_t disposition) override {
    if (ScriptedCard* c = card()) c->dispositions.push_back(disposition);
  }

  std::uint32_t activeProtocol() const override {
    const ScriptedCard* c = card();
    return c != nullptr ? c->protocol : 0;
  }

  Status transmit(BytesView command, Bytes& response) override {
    ScriptedCard* c = card();
    if (c == nullptr) return SCARD_W_REMOVED_CARD;
    // Logged before the scripted failure is applied, so the log also holds commands that got an
    // error.
    c->commands.emplace_back(command.begin(), command.end());
    if (c->transmitStatus != SCARD_S_SUCCESS) return c->transmitStatus;
    // Only the bare four-byte form matches, the one that carries no PIN data. With an entry for
    // 0x81, the command 00 20 00 81 gets that entry's bytes; the same command with a fifth byte
    // gets 6A 86.
    const bool verify =
        command.size() == 4 && command[0] == 0x00 && command[1] == 0x20 && command[2] == 0x00;
    const auto answer = verify ? c->verifyAnswers.find(command[3]) : c->verifyAnswers.end();
    response = answer != c->verifyAnswers.end() ? answer->second : Bytes{0x6A, 0x86};
    return SCARD_S_SUCCESS;
  }

 private:
  // Searched by name on each call, so a card taken out of the script after connecting shows up as
  // removed at the next transmit.
  ScriptedCard* card() const {
    ScriptedReader* r = token_->reader(reader_);
    return r != nullptr && r->card ? &*r->card : nullptr;
  }
  std::shared_ptr<ScriptedToken> token_;
  std::u16string reader_;
};

// The container name ties a store entry back to its scripted key.
std::u16string containerNameOf(std::size_t index) {
  std::u16string name = u"velmora-key-";
  for (char digit : std::to_string(index)) name.push_back(static_cast<char16_t>(digit));
  return name;
}

}  // namespace

// Takes its own reference on the key, so the caller still owns and frees the one passed in. A null
// key gives a certificate that acquireKey answers with NTE_BAD_KEYSET. The returned reference
// holds only until the vector grows again, so finish setting up one certificate before adding the
// next.
ScriptedCertificate& ScriptedToken::addCertificate(Bytes der, EVP_PKEY* key,
                                                   std::u16string readerName) {
  ScriptedCertificate certificate;
  certificate.der = std::move(der);
  if (key != nullptr) {
    EVP_PKEY_up_ref(key);
    certificate.key = std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
  }
  if (!readerName.empty()) certificate.readerName = std::move(readerName);
  certificates.push_back(std::move(certificate));
  return certificates.back();
}

// As with addCertificate, adding another reader can invalidate the returned reference.
ScriptedReader& ScriptedToken::addReader(std::u16string name, bool withCard) {
  ScriptedReader r{std::move(name), std::nullopt};
  if (withCard) r.card = ScriptedCard{};
  readers.push_back(std::move(r));
  return readers.back();
}

ScriptedReader* ScriptedToken::reader(const std::u16string& name) {
  const auto it = std::find_if(readers.begin(), readers.end(),
                               [&](const ScriptedReader& r) { return r.name == name; });
  return it == readers.end() ? nullptr : &*it;
}

Status ScriptedToken::openStorageProvider(const std::u16string& name) {
  if (providerStatus < 0) return providerStatus;
  if (name != MS_SMART_CARD_KEY_STORAGE_PROVIDER) return NTE_PROV_DLL_NOT_FOUND;
  // Reached only on success, so refused opens are not counted.
  ++providerOpens;
  return 0;
}

std::optional<std::vector<StoredCertificate>> ScriptedToken::openMyStore() {
  // No value means the store could not be opened; a store without certificates is an empty vector
  // instead.
  if (storeFails) return std::nullopt;
  std::vector<StoredCertificate> store;
  for (std::size_t i = 0; i < certificates.size(); ++i) {
    const ScriptedCertificate& c = certificates[i];
    store.push_back({c.der, c.keyIdentifier, c.providerName, containerNameOf(i)});
  }
  return store;
}

ScriptedCertificate* ScriptedToken::find(const StoredCertificate& certificate) {
  for (std::size_t i = 0; i < certificates.size(); ++i) {
    if (certificate.containerName == containerNameOf(i)) return &certificates[i];
  }
  return nullptr;
}

// The order of the checks decides which error wins: a missing key first, then for interactive
// requests an open card connection, then the scripted error, and last the empty or unknown reader.
// A scripted error therefore hides an absent card.
Backend::AcquiredKey ScriptedToken::acquireKey(const StoredCertificate& stored, bool silent) {
  ScriptedCertificate* c = find(stored);
  if (c == nullptr || !c->key) return {nullptr, static_cast<ErrorCode>(NTE_BAD_KEYSET)};
  if (!silent) {
    ++interactiveAcquisitions;
    if (openConnections != 0) return {nullptr, static_cast<ErrorCode>(SCARD_E_SHARING_VIOLATION)};
  }
  const ErrorCode scripted = silent ? c->silentAcquireError : c->acquireError;
  if (scripted != 0) return {nullptr, scripted};
  if (c->readerName) {
    const ScriptedReader* r = reader(*c->readerName);
    if (r == nullptr || !r->card) return {nullptr, static_cast<ErrorCode>(NTE_DEVICE_NOT_FOUND)};
  }
  const auto index = static_cast<std::size_t>(c - certificates.data());
  // shared_from_this needs the token to be owned by a shared_ptr already; a token on the stack
  // would throw here and in connect.
  return {std::make_unique<ScriptedKey>(shared_from_this(), index), 0};
}

Status ScriptedToken::establishContext() { return contextStatus; }

Status ScriptedToken::listReaders(std::vector<std::u16string>& names) {
  if (listStatus != SCARD_S_SUCCESS) return listStatus;
  // Names are appended to what the caller passed in. Readers without a card are listed too.
  for (const auto& r : readers) names.push_back(r.name);
  return names.empty() ? SCARD_E_NO_READERS_AVAILABLE : SCARD_S_SUCCESS;
}

Status ScriptedToken::connect(const std::u16string& name, std::uint32_t shareMode,
                              std::uint32_t preferredProtocols,
                              std::unique_ptr<CardConnection>& card) {
  const ScriptedReader* r = reader(name);
  if (r == nullptr) return SCARD_E_UNKNOWN_READER;
  if (!r->card) return SCARD_E_NO_SMARTCARD;
  if (shareMode != SCARD_SHARE_SHARED) return SCARD_E_SHARING_VIOLATION;
  // Protocols are bit masks: a T=1 card (2) accepts a request for T=0 or T=1 (3), since 3 & 2 is
  // not zero, but refuses T=0 alone (1).
  if ((r->card->protocol & preferredProtocols) == 0) return SCARD_E_INVALID_PARAMETER;
  card = std::make_unique<ScriptedConnection>(shared_from_this(), name);
  return SCARD_S_SUCCESS;
}

}  // namespace velmora::win32
