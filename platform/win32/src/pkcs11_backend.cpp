#include "pkcs11_backend.hpp"

#include "pcsc_lite.hpp"
#include "pin_prompt.hpp"
#include "utf16.hpp"
#include "win32_api.h"

#include "handles/openssl_handles.hpp"

#include <dlfcn.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <p11-kit/p11-kit.h>
#include <p11-kit/pkcs11.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#ifndef VELMORA_DEFAULT_PKCS11_MODULES
#define VELMORA_DEFAULT_PKCS11_MODULES ""
#endif

namespace velmora::win32 {
namespace {

// ---- the module -----------------------------------------------------------

// A loaded and initialised PKCS#11 module. Whatever loaded it (our dlopen,
// p11-kit's module list) is kept by `owner`, which finalises and unloads it
// with the last module and session that use it.
class Module {
 public:
  Module(CK_FUNCTION_LIST_PTR f, std::shared_ptr<const void> owner)
      : f_(f), owner_(std::move(owner)) {}
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  CK_FUNCTION_LIST_PTR f() const { return f_; }

 private:
  CK_FUNCTION_LIST_PTR f_;
  std::shared_ptr<const void> owner_;
};

using Modules = std::vector<std::shared_ptr<Module>>;

// One module file, loaded by us; nothing and the reason when it does not load.
std::shared_ptr<Module> loadModuleFile(const std::string& path, std::string& failure) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = dlerror();
    failure = error != nullptr ? error : "it does not open";
    return nullptr;
  }
  auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
  CK_FUNCTION_LIST_PTR list = nullptr;
  if (getList == nullptr || getList(&list) != CKR_OK || list == nullptr) {
    dlclose(library);
    failure = "no PKCS#11 function list";
    return nullptr;
  }
  CK_C_INITIALIZE_ARGS args{};
  args.flags = CKF_OS_LOCKING_OK;
  const CK_RV rv = list->C_Initialize(&args);
  if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
    dlclose(library);
    failure = std::string("C_Initialize: ") + p11_kit_strerror(rv);
    return nullptr;
  }
  // A module someone else in the process initialised is theirs to finalise.
  const bool ours = rv == CKR_OK;
  std::shared_ptr<const void> owner(library, [list, ours](const void* handle) {
    if (ours) list->C_Finalize(nullptr);
    dlclose(const_cast<void*>(handle));
  });
  return std::make_shared<Module>(list, std::move(owner));
}

// A configured module's option, as its p11-kit configuration gives it.
std::string configOption(CK_FUNCTION_LIST* module, const char* option) {
  const std::unique_ptr<char, decltype(&std::free)> value(p11_kit_config_option(module, option),
                                                          &std::free);
  return value ? std::string(value.get()) : std::string();
}

bool listsName(std::string_view list, std::string_view name) {
  std::size_t start = 0;
  while (start < list.size()) {
    const std::size_t end = std::min(list.find_first_of(", \t", start), list.size());
    if (list.substr(start, end - start) == name) return true;
    start = end + 1;
  }
  return false;
}

// p11-kit has already kept out what a module's enable-in and disable-in keep
// from this program. Left out as well, as the proxy module leaves it out of
// every application: a module that keeps itself from the proxy without
// naming any program (the trust module of the system's certificate
// authorities, whose token holds no keys).
bool isForApplications(CK_FUNCTION_LIST* module) {
  if (!configOption(module, "enable-in").empty()) return true;
  return !listsName(configOption(module, "disable-in"), "p11-kit-proxy");
}

// The modules p11-kit has configured for this system (OpenSC for smart
// cards, makers' modules, SoftHSM), each used on its own: p11-kit's proxy
// module answers a slot list with the first error of any module, so one
// reader whose card does not answer would hide every other token. p11-kit
// leaves out a module that does not initialise.
std::optional<Modules> loadConfiguredModules() {
  CK_FUNCTION_LIST** loaded = p11_kit_modules_load_and_initialize(0);
  if (loaded == nullptr) return std::nullopt;
  // The modules left out are let go at once; the list keeps the others.
  CK_FUNCTION_LIST** kept = loaded;
  for (CK_FUNCTION_LIST** entry = loaded; *entry != nullptr; ++entry) {
    if (isForApplications(*entry)) {
      *kept++ = *entry;
    } else {
      p11_kit_module_finalize(*entry);
      p11_kit_module_release(*entry);
    }
  }
  *kept = nullptr;
  std::shared_ptr<const void> owner(loaded, [](const void* list) {
    p11_kit_modules_finalize_and_release(static_cast<CK_FUNCTION_LIST**>(const_cast<void*>(list)));
  });
  Modules modules;
  for (CK_FUNCTION_LIST** entry = loaded; *entry != nullptr; ++entry) {
    modules.push_back(std::make_shared<Module>(*entry, owner));
  }
  return modules;
}

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The setting names the module files to use, separated by ':'; empty, the
// modules p11-kit has configured. A file that does not load is reported and
// the others are used; none loads: no token world at all.
std::optional<Modules> loadModules(const std::string& setting) {
  if (setting.empty()) return loadConfiguredModules();
  Modules modules;
  std::size_t start = 0;
  while (start <= setting.size()) {
    const std::size_t end = std::min(setting.find(':', start), setting.size());
    const std::string path(trimmed(std::string_view(setting).substr(start, end - start)));
    start = end + 1;
    if (path.empty()) continue;
    std::string failure;
    auto module = loadModuleFile(path, failure);
    if (!module) {
      // On the program's error output, beside its developer log: a mistyped
      // setting should not pass unseen.
      std::fprintf(stderr, "PKCS#11 module %s did not load: %s\n", path.c_str(), failure.c_str());
      continue;
    }
    // One file named twice (or through a link) is one module: its tokens once.
    const bool known = std::any_of(modules.begin(), modules.end(),
                                   [&](const auto& other) { return other->f() == module->f(); });
    if (!known) modules.push_back(std::move(module));
  }
  if (modules.empty()) return std::nullopt;
  return modules;
}

class Session {
 public:
  Session(std::shared_ptr<Module> module, CK_SLOT_ID slot) : module_(std::move(module)) {
    rv_ = module_->f()->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &handle_);
  }
  ~Session() {
    if (rv_ == CKR_OK) module_->f()->C_CloseSession(handle_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  CK_RV status() const { return rv_; }
  CK_SESSION_HANDLE get() const { return handle_; }
  CK_FUNCTION_LIST_PTR f() const { return module_->f(); }

 private:
  std::shared_ptr<Module> module_;
  CK_SESSION_HANDLE handle_ = 0;
  CK_RV rv_ = CKR_GENERAL_ERROR;
};

// A fixed-width, blank-padded text of a PKCS#11 info structure.
std::string padded(const CK_UTF8CHAR* text, std::size_t size) {
  std::string value(reinterpret_cast<const char*>(text), size);
  value.erase(value.find_last_not_of(' ') + 1);
  return value;
}

std::string hex(BytesView bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const auto byte : bytes) {
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0x0F]);
  }
  return out;
}

std::optional<Bytes> attribute(const Session& session, CK_OBJECT_HANDLE object,
                               CK_ATTRIBUTE_TYPE type) {
  CK_ATTRIBUTE query{type, nullptr, 0};
  if (session.f()->C_GetAttributeValue(session.get(), object, &query, 1) != CKR_OK ||
      query.ulValueLen == ~CK_ULONG{0}) {  // unavailable information
    return std::nullopt;
  }
  Bytes value(query.ulValueLen);
  query.pValue = value.data();
  if (session.f()->C_GetAttributeValue(session.get(), object, &query, 1) != CKR_OK)
    return std::nullopt;
  value.resize(query.ulValueLen);
  return value;
}

std::vector<CK_OBJECT_HANDLE> findObjects(const Session& session, CK_OBJECT_CLASS objectClass,
                                          const Bytes* id = nullptr) {
  std::vector<CK_ATTRIBUTE> tmpl{{CKA_CLASS, &objectClass, sizeof(objectClass)}};
  if (id != nullptr) {
    tmpl.push_back(
        {CKA_ID, const_cast<std::uint8_t*>(id->data()), static_cast<CK_ULONG>(id->size())});
  }
  std::vector<CK_OBJECT_HANDLE> found;
  if (session.f()->C_FindObjectsInit(session.get(), tmpl.data(),
                                     static_cast<CK_ULONG>(tmpl.size())) != CKR_OK) {
    return found;
  }
  CK_OBJECT_HANDLE batch[32];
  CK_ULONG count = 0;
  while (session.f()->C_FindObjects(session.get(), batch, 32, &count) == CKR_OK && count > 0) {
    found.insert(found.end(), batch, batch + count);
    if (found.size() > 4096) break;  // a token that never stops answering
  }
  session.f()->C_FindObjectsFinal(session.get());
  return found;
}

// ---- statuses -------------------------------------------------------------

bool isRemoval(CK_RV rv) {
  return rv == CKR_DEVICE_REMOVED || rv == CKR_TOKEN_NOT_PRESENT ||
         rv == CKR_SESSION_HANDLE_INVALID || rv == CKR_SESSION_CLOSED ||
         rv == CKR_CRYPTOKI_NOT_INITIALIZED || rv == CKR_SLOT_ID_INVALID ||
         rv == CKR_TOKEN_NOT_RECOGNIZED || rv == CKR_DEVICE_ERROR;
}

// What the Windows key storage provider would report for the same outcome.
Status statusOf(CK_RV rv) {
  if (rv == CKR_OK) return 0;
  if (rv == CKR_PIN_LOCKED) return SCARD_W_CHV_BLOCKED;
  if (rv == CKR_PIN_INCORRECT) return SCARD_W_WRONG_CHV;
  if (rv == CKR_FUNCTION_CANCELED) return SCARD_W_CANCELLED_BY_USER;
  if (isRemoval(rv)) return SCARD_W_REMOVED_CARD;
  return NTE_INVALID_PARAMETER;
}

// ---- the token world as one listing sees it -------------------------------

struct Token {
  std::shared_ptr<Module> module;
  CK_SLOT_ID slot = 0;
  std::string label;
  std::string serial;
  std::string slotDescription;
  CK_FLAGS flags = 0;
};

// The initialised tokens of one module. A module whose slot list fails
// (a reader whose card does not answer) adds nothing.
void addTokensOf(const std::shared_ptr<Module>& module, std::vector<Token>& tokens) {
  std::vector<CK_SLOT_ID> slots;
  bool listed = false;
  // A token inserted between the two calls makes the list longer: asked again then.
  for (int attempt = 0; attempt < 3 && !listed; ++attempt) {
    CK_ULONG count = 0;
    if (module->f()->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK || count == 0) return;
    slots.assign(count, 0);
    const CK_RV rv = module->f()->C_GetSlotList(CK_TRUE, slots.data(), &count);
    if (rv == CKR_BUFFER_TOO_SMALL) continue;
    if (rv != CKR_OK) return;
    slots.resize(count);
    listed = true;
  }
  if (!listed) return;
  for (const CK_SLOT_ID slot : slots) {
    CK_TOKEN_INFO info{};
    CK_SLOT_INFO slotInfo{};
    // An empty slot of a software token (no token made in it yet) holds nothing to use.
    if (module->f()->C_GetTokenInfo(slot, &info) != CKR_OK ||
        (info.flags & CKF_TOKEN_INITIALIZED) == 0) {
      continue;
    }
    module->f()->C_GetSlotInfo(slot, &slotInfo);
    tokens.push_back({module, slot, padded(info.label, sizeof(info.label)),
                      padded(info.serialNumber, sizeof(info.serialNumber)),
                      padded(slotInfo.slotDescription, sizeof(slotInfo.slotDescription)),
                      info.flags});
  }
}

std::vector<Token> presentTokens(const Modules& modules) {
  std::vector<Token> tokens;
  for (const auto& module : modules) addTokensOf(module, tokens);
  return tokens;
}

// "<serial>/<CKA_ID in hex>": the key name under which the provider finds the key again.
std::u16string containerName(const Token& token, BytesView id) {
  return utf16FromUtf8(token.serial + "/" + hex(id));
}

std::string tokenReaderName(const Token& token) {
  return std::string(kTokenReaderPrefix) + token.label + " [" + token.serial + "]";
}

// The SHA-256 DigestInfo prefix (RFC 8017, 9.2 note 1).
const Bytes kSha256DigestInfo = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

// ---- the virtual reader of a token ----------------------------------------

class TokenCard final : public CardConnection {
 public:
  explicit TokenCard(CK_FLAGS flags) : flags_(flags) {}
  std::uint32_t activeProtocol() const override { return SCARD_PROTOCOL_T1; }
  Status transmit(BytesView command, Bytes& response) override {
    // Only VERIFY without data (00 20 00 P2) is answered, from the token's
    // flags where they give a count: locked (0) or the final try (1).
    if (command.size() == 4 && command[0] == 0x00 && command[1] == 0x20 && command[2] == 0x00) {
      if ((flags_ & CKF_USER_PIN_LOCKED) != 0) {
        response = {0x63, 0xC0};
      } else if ((flags_ & CKF_USER_PIN_FINAL_TRY) != 0) {
        response = {0x63, 0xC1};
      } else {
        // CKF_USER_PIN_COUNT_LOW only says that a wrong PIN was given since
        // the last login, not how many attempts are left: no count.
        response = {0x6A, 0x88};  // referenced data not found: no counter to give
      }
      return 0;
    }
    response = {0x6D, 0x00};
    return 0;
  }

 private:
  CK_FLAGS flags_;
};

class PcscConnection final : public CardConnection {
 public:
  explicit PcscConnection(std::unique_ptr<PcscCard> card) : card_(std::move(card)) {}
  std::uint32_t activeProtocol() const override { return card_->activeProtocol(); }
  Status transmit(BytesView command, Bytes& response) override {
    return card_->transmit(command, response);
  }
  void disconnect(std::uint32_t disposition) override { card_->disconnect(disposition); }

 private:
  std::unique_ptr<PcscCard> card_;
};

// ---- the key --------------------------------------------------------------

// What the certificate says of its key: the kind, the signature's length,
// and the public key that finds the private one when CKA_ID does not.
struct KeyShape {
  bool ec = false;
  std::size_t signatureSize =
      0;                // RSA: the modulus' length; EC: r and s, each as wide as the order
  Bytes rsaModulus;     // big-endian, no leading zeros
  Bytes ecPoint;        // the uncompressed point
  Bytes publicKeyInfo;  // the DER SubjectPublicKeyInfo
};

Bytes withoutLeadingZeros(Bytes value) {
  const auto first =
      std::find_if(value.begin(), value.end(), [](std::uint8_t b) { return b != 0; });
  value.erase(value.begin(), first);
  return value;
}

KeyShape keyShapeOf(const Bytes& certificateDer) {
  KeyShape shape;
  const unsigned char* cursor = certificateDer.data();
  UniqueHandle<X509> x509(d2i_X509(nullptr, &cursor, static_cast<long>(certificateDer.size())));
  if (!x509) return shape;
  EVP_PKEY* key = X509_get0_pubkey(x509.get());
  if (key == nullptr) return shape;
  unsigned char* spki = nullptr;
  const int spkiLength = i2d_PUBKEY(key, &spki);
  if (spkiLength > 0) shape.publicKeyInfo.assign(spki, spki + spkiLength);
  OPENSSL_free(spki);
  if (EVP_PKEY_get_base_id(key) == EVP_PKEY_EC) {
    shape.ec = true;
    shape.signatureSize = 2 * ((static_cast<std::size_t>(EVP_PKEY_get_bits(key)) + 7) / 8);
    std::size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0, &length) == 1) {
      shape.ecPoint.resize(length);
      if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, shape.ecPoint.data(),
                                          length, &length) != 1) {
        shape.ecPoint.clear();
      }
    }
    return shape;
  }
  shape.signatureSize = static_cast<std::size_t>(EVP_PKEY_get_size(key));
  BIGNUM* modulus = nullptr;
  if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &modulus) == 1) {
    shape.rsaModulus.resize(static_cast<std::size_t>(BN_num_bytes(modulus)));
    BN_bn2bin(modulus, shape.rsaModulus.data());
    BN_free(modulus);
  }
  return shape;
}

// Whether a private key object is the half of the certificate's public key,
// through the public key info or EC point some modules give private keys, or
// the RSA modulus; unknown when the object shows none of them.
enum class KeyMatch { matches, differs, unknown };

KeyMatch keyMatch(const Session& session, CK_OBJECT_HANDLE object, const KeyShape& shape) {
  auto verdict = [](bool same) { return same ? KeyMatch::matches : KeyMatch::differs; };
  if (const auto info = attribute(session, object, CKA_PUBLIC_KEY_INFO); info && !info->empty()) {
    return verdict(*info == shape.publicKeyInfo);
  }
  if (shape.ec) {
    const auto point = attribute(session, object, CKA_EC_POINT);
    if (!point || point->empty()) return KeyMatch::unknown;
    // Modules give the point bare or, as the standard asks, in a DER OCTET STRING.
    if (*point == shape.ecPoint) return KeyMatch::matches;
    return verdict(!shape.ecPoint.empty() && point->size() > shape.ecPoint.size() &&
                   (*point)[0] == 0x04 &&
                   std::equal(shape.ecPoint.rbegin(), shape.ecPoint.rend(), point->rbegin()));
  }
  const auto modulus = attribute(session, object, CKA_MODULUS);
  if (!modulus || modulus->empty()) return KeyMatch::unknown;
  return verdict(withoutLeadingZeros(*modulus) == shape.rsaModulus);
}

// One token that holds the certificate, and the certificate's CKA_ID there.
struct KeyPlace {
  Token token;
  Bytes id;
};

// The certificate's key, found on the first of its tokens that has it once
// logged in. The login lasts as long as this key: a caller that keeps the
// key for several signatures (a batch) gives the PIN once; a key that wants
// the PIN for each signature gets it from that one entry, kept in wiped
// memory no longer than the key. Logged out and wiped when the key goes.
class TokenKey final : public PrivateKey {
 public:
  TokenKey(std::vector<KeyPlace> places, KeyShape shape, std::u16string reader)
      : places_(std::move(places)), shape_(std::move(shape)), reader_(std::move(reader)) {}
  ~TokenKey() override { endLogin(); }
  TokenKey(const TokenKey&) = delete;
  TokenKey& operator=(const TokenKey&) = delete;

  std::optional<std::u16string> readerName() const override { return reader_; }
  std::size_t signatureSize() const override { return shape_.signatureSize; }
  std::u16string algorithmGroup() const override {
    return shape_.ec ? NCRYPT_ECDSA_ALGORITHM_GROUP : NCRYPT_RSA_ALGORITHM_GROUP;
  }
  Status prepareSignature() override { return 0; }

  Status signPkcs1(const std::u16string& hashAlgorithm, BytesView hash, Bytes& signature) override {
    if (shape_.ec || hashAlgorithm != BCRYPT_SHA256_ALGORITHM || hash.size() != 32)
      return NTE_NOT_SUPPORTED;
    Bytes input = kSha256DigestInfo;
    input.insert(input.end(), hash.begin(), hash.end());
    return signWith(CKM_RSA_PKCS, input, signature);
  }

  Status signEcdsa(BytesView hash, Bytes& signature) override {
    if (!shape_.ec) return NTE_NOT_SUPPORTED;
    const Status status = signWith(CKM_ECDSA, hash, signature);
    if (status == 0 && signature.size() != shape_.signatureSize) {
      signature.clear();
      return NTE_INVALID_PARAMETER;  // not r and s of this curve
    }
    return status;
  }

 private:
  struct Login {
    const KeyPlace* place = nullptr;
    std::unique_ptr<Session> session;
    CK_OBJECT_HANDLE key = 0;
    bool alwaysAuthenticate = false;
    std::optional<SecretPin> pin;  // only for a key that wants it for each signature
    bool ours = false;  // we logged in (and so log out); else someone in this process had
  };

  Status signWith(CK_MECHANISM_TYPE mechanism, BytesView input, Bytes& signature) {
    // The token may have been logged out (taken out and put back, another
    // program's logout): then logged in again, asking again.
    if (login_ && !stillLoggedIn()) endLogin();
    Status status = login_ ? 0 : beginLogin();
    if (status == 0) status = signInSession(mechanism, input, signature);
    if (status == 0) return 0;
    const Token& token = login_ ? login_->place->token : places_.front().token;
    // A failed signature leaves nothing worth keeping: the next one starts afresh.
    endLogin();
    return present(status, token);
  }

  // Modules differ in what they say when the token goes away mid-way (a
  // general error, a device error), and some say "removed" for a token that
  // is still there: whether it is there is what counts.
  static Status present(Status result, const Token& token) {
    if (result == 0 || result == SCARD_W_CANCELLED_BY_USER || result == SCARD_W_CHV_BLOCKED ||
        result == NTE_BAD_KEYSET) {
      return result;
    }
    const bool there = stillPresent(token);
    if (!there) return SCARD_W_REMOVED_CARD;
    return result == SCARD_W_REMOVED_CARD ? NTE_INVALID_PARAMETER : result;
  }

  static bool stillPresent(const Token& token) {
    CK_TOKEN_INFO info{};
    if (token.module->f()->C_GetTokenInfo(token.slot, &info) != CKR_OK) return false;
    return padded(info.serialNumber, sizeof(info.serialNumber)) == token.serial;
  }

  bool stillLoggedIn() const { return userLoggedIn(*login_->session); }

  // Logs in on the first token that holds the certificate and, once logged
  // in, shows its key. A cancelled or refused PIN ends the search.
  Status beginLogin() {
    Status last = NTE_BAD_KEYSET;
    for (const KeyPlace& place : places_) {
      // A card taken out and another put in the same reader is not the one
      // this key was found on: its PIN is never tried on the other.
      if (!stillPresent(place.token)) {
        last = SCARD_W_REMOVED_CARD;
        continue;
      }
      auto session = std::make_unique<Session>(place.token.module, place.token.slot);
      if (session->status() != CKR_OK) {
        last = statusOf(session->status());
        continue;
      }
      std::optional<SecretPin> pin;
      bool ours = false;
      Status status = logIn(*session, place.token, pin, ours);
      if (status != 0) return status;
      const std::optional<CK_OBJECT_HANDLE> key = findKey(*session, place);
      if (!key) {
        if (ours) session->f()->C_Logout(session->get());
        last = NTE_BAD_KEYSET;
        continue;
      }
      const auto always = attribute(*session, *key, CKA_ALWAYS_AUTHENTICATE);
      const bool alwaysAuthenticate =
          always && always->size() == sizeof(CK_BBOOL) && (*always)[0] == CK_TRUE;
      const bool pinPad = (place.token.flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0;
      if (!alwaysAuthenticate) {
        pin.reset();  // wiped: nothing will want it again
      } else if (!pin && !pinPad) {
        // Logged in before us: the key still wants the PIN for each signature.
        status = askPinOnce(*session, place.token, pin);
        if (status != 0) {
          if (ours) session->f()->C_Logout(session->get());
          return status;
        }
      }
      login_ = Login{&place, std::move(session), *key, alwaysAuthenticate, std::move(pin), ours};
      return 0;
    }
    return last;
  }

  void endLogin() {
    if (!login_) return;
    if (login_->ours) login_->session->f()->C_Logout(login_->session->get());
    login_.reset();  // the PIN wiped, the session closed
  }

  static bool userLoggedIn(const Session& session) {
    CK_SESSION_INFO info{};
    if (session.f()->C_GetSessionInfo(session.get(), &info) != CKR_OK) return false;
    return info.state == CKS_RO_USER_FUNCTIONS || info.state == CKS_RW_USER_FUNCTIONS;
  }

  static Status askPinOnce(const Session& session, const Token& token,
                           std::optional<SecretPin>& pin) {
    const PinPrompt prompt = pinPrompt();
    if (!prompt.askPin) return SCARD_W_CANCELLED_BY_USER;
    const std::optional<int> left = attemptsLeft(session);
    if (left && *left <= 1) return left == 0 ? SCARD_W_CHV_BLOCKED : SCARD_W_WRONG_CHV;
    pin = prompt.askPin(PinRequest{token.label, left, false, pinCountLow(session)});
    return pin ? 0 : SCARD_W_CANCELLED_BY_USER;
  }

  // The key by the certificate's CKA_ID (one that shows another public key
  // is not it), or failing that by its public key.
  std::optional<CK_OBJECT_HANDLE> findKey(const Session& session, const KeyPlace& place) const {
    if (!place.id.empty()) {
      std::optional<CK_OBJECT_HANDLE> unverified;
      for (const CK_OBJECT_HANDLE key : findObjects(session, CKO_PRIVATE_KEY, &place.id)) {
        const KeyMatch match = keyMatch(session, key, shape_);
        if (match == KeyMatch::matches) return key;
        if (match == KeyMatch::unknown && !unverified) unverified = key;
      }
      if (unverified) return unverified;
    }
    for (const CK_OBJECT_HANDLE key : findObjects(session, CKO_PRIVATE_KEY)) {
      if (keyMatch(session, key, shape_) == KeyMatch::matches) return key;
    }
    return std::nullopt;
  }

  // Asks for the PIN until the token takes one, the user gives up, or the
  // token is down to its last attempt (a card is never locked from here).
  // A token already logged in for this program is not asked (`ours` false:
  // that login is not ours to end).
  static Status logIn(const Session& session, const Token& token, std::optional<SecretPin>& pin,
                      bool& ours) {
    ours = false;
    if (userLoggedIn(session)) return 0;
    const PinPrompt prompt = pinPrompt();
    if ((token.flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0) {
      if (prompt.pinPadNotice) prompt.pinPadNotice(token.label, true);
      const CK_RV rv = session.f()->C_Login(session.get(), CKU_USER, nullptr, 0);
      if (prompt.pinPadNotice) prompt.pinPadNotice(token.label, false);
      ours = rv == CKR_OK;
      return rv == CKR_USER_ALREADY_LOGGED_IN ? 0 : statusOf(rv);
    }
    bool wrong = false;
    for (;;) {
      if (!prompt.askPin) return SCARD_W_CANCELLED_BY_USER;
      const std::optional<int> left = attemptsLeft(session);
      if (left && *left == 0) return SCARD_W_CHV_BLOCKED;
      if (wrong && left && *left <= 1) return SCARD_W_WRONG_CHV;
      PinRequest request{token.label, left, wrong, pinCountLow(session)};
      pin = prompt.askPin(request);
      if (!pin) return SCARD_W_CANCELLED_BY_USER;
      const CK_RV rv = session.f()->C_Login(
          session.get(), CKU_USER,
          reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin->value().data())),
          static_cast<CK_ULONG>(pin->value().size()));
      if (rv == CKR_OK) {
        ours = true;
        return 0;
      }
      if (rv == CKR_USER_ALREADY_LOGGED_IN) {
        pin.reset();  // never checked: not kept
        return 0;
      }
      pin.reset();
      if (rv != CKR_PIN_INCORRECT && rv != CKR_PIN_LEN_RANGE) return statusOf(rv);
      wrong = true;
    }
  }

  static std::optional<int> attemptsLeft(const Session& session) {
    CK_SESSION_INFO info{};
    CK_TOKEN_INFO tokenInfo{};
    if (session.f()->C_GetSessionInfo(session.get(), &info) != CKR_OK ||
        session.f()->C_GetTokenInfo(info.slotID, &tokenInfo) != CKR_OK) {
      return std::nullopt;
    }
    if ((tokenInfo.flags & CKF_USER_PIN_LOCKED) != 0) return 0;
    if ((tokenInfo.flags & CKF_USER_PIN_FINAL_TRY) != 0) return 1;
    return std::nullopt;
  }

  // A wrong PIN since the last login, without a count: the dialog warns.
  static bool pinCountLow(const Session& session) {
    CK_SESSION_INFO info{};
    CK_TOKEN_INFO tokenInfo{};
    if (session.f()->C_GetSessionInfo(session.get(), &info) != CKR_OK ||
        session.f()->C_GetTokenInfo(info.slotID, &tokenInfo) != CKR_OK) {
      return false;
    }
    return (tokenInfo.flags & CKF_USER_PIN_COUNT_LOW) != 0;
  }

  Status signInSession(CK_MECHANISM_TYPE mechanismType, BytesView input, Bytes& signature) {
    const Session& session = *login_->session;
    CK_MECHANISM mechanism{mechanismType, nullptr, 0};
    CK_RV rv = session.f()->C_SignInit(session.get(), &mechanism, login_->key);
    if (rv != CKR_OK) return statusOf(rv);
    // A key meant for qualified signatures may want the PIN for each signature.
    if (login_->alwaysAuthenticate) {
      const bool pinPad = (login_->place->token.flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0;
      const SecretPin* pin = login_->pin ? &*login_->pin : nullptr;
      // The reader's PIN pad waits for the PIN again: the user is told.
      const PinPrompt prompt = pinPrompt();
      const bool padNotice = pinPad && prompt.pinPadNotice;
      if (padNotice) prompt.pinPadNotice(login_->place->token.label, true);
      const CK_RV login =
          pinPad || pin == nullptr
              ? session.f()->C_Login(session.get(), CKU_CONTEXT_SPECIFIC, nullptr, 0)
              : session.f()->C_Login(
                    session.get(), CKU_CONTEXT_SPECIFIC,
                    reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin->value().data())),
                    static_cast<CK_ULONG>(pin->value().size()));
      if (padNotice) prompt.pinPadNotice(login_->place->token.label, false);
      if (login != CKR_OK) return statusOf(login);
    }
    CK_ULONG length = 0;
    auto* data = const_cast<CK_BYTE_PTR>(input.data());
    rv = session.f()->C_Sign(session.get(), data, static_cast<CK_ULONG>(input.size()), nullptr,
                             &length);
    if (rv != CKR_OK) return statusOf(rv);
    signature.assign(length, 0);
    rv = session.f()->C_Sign(session.get(), data, static_cast<CK_ULONG>(input.size()),
                             signature.data(), &length);
    if (rv != CKR_OK) return statusOf(rv);
    signature.resize(length);
    return 0;
  }

  std::vector<KeyPlace> places_;
  KeyShape shape_;
  std::u16string reader_;
  std::optional<Login> login_;
};

// Whether a certificate is one a key signs with: not an authority's, and
// its key usage (when it says) allows signatures.
bool isSigningCertificate(const Bytes& der) {
  const unsigned char* cursor = der.data();
  UniqueHandle<X509> x509(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  if (!x509 || X509_check_ca(x509.get()) != 0) return false;
  const std::uint32_t usage = X509_get_key_usage(x509.get());
  return (usage & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)) != 0;
}

// ---- the backend ----------------------------------------------------------

class Pkcs11Backend final : public Backend {
 public:
  explicit Pkcs11Backend(Pkcs11BackendOptions options) : options_(std::move(options)) {}

  Status openStorageProvider(const std::u16string& name) override {
    if (name != MS_SMART_CARD_KEY_STORAGE_PROVIDER) return NTE_PROV_DLL_NOT_FOUND;
    return modules() ? 0 : NTE_PROV_DLL_NOT_FOUND;
  }

  // Every certificate of every token, each once however many tokens or
  // modules show it. Its key counts when the token shows it, or its public
  // half under the same CKA_ID, or (on a token that hides private objects
  // until a login) when it is a signing certificate whose key the login may
  // show. The key is named after the token that shows it, if any does.
  std::optional<std::vector<StoredCertificate>> openMyStore() override {
    const auto loaded = modules();
    std::vector<StoredCertificate> store;
    if (!loaded) return store;
    std::map<Bytes, std::pair<std::size_t, bool>> seen;  // DER: where in the store, key seen
    for (const Token& token : presentTokens(*loaded)) {
      Session session(token.module, token.slot);
      if (session.status() != CKR_OK) continue;
      for (const CK_OBJECT_HANDLE object : findObjects(session, CKO_CERTIFICATE)) {
        const auto der = attribute(session, object, CKA_VALUE);
        if (!der || der->empty()) continue;
        const Bytes id = attribute(session, object, CKA_ID).value_or(Bytes{});
        const bool keySeen = !id.empty() && (!findObjects(session, CKO_PRIVATE_KEY, &id).empty() ||
                                             !findObjects(session, CKO_PUBLIC_KEY, &id).empty());
        const bool keyHidden =
            !keySeen && (token.flags & CKF_LOGIN_REQUIRED) != 0 && isSigningCertificate(*der);
        const auto known = seen.find(*der);
        if (known != seen.end()) {
          StoredCertificate& listed = store[known->second.first];
          const bool better = keySeen ? !known->second.second : (keyHidden && !listed.providerName);
          if (better) {
            listed.providerName = std::u16string(MS_SMART_CARD_KEY_STORAGE_PROVIDER);
            listed.containerName = containerName(token, id);
            known->second.second = keySeen;
          }
          continue;
        }
        StoredCertificate certificate;
        certificate.der = *der;
        // The key identifier is left empty: the store gives Windows' own
        // (the subject key identifier).
        if (keySeen || keyHidden) {
          certificate.providerName = std::u16string(MS_SMART_CARD_KEY_STORAGE_PROVIDER);
          certificate.containerName = containerName(token, id);
        }
        seen.emplace(*der, std::make_pair(store.size(), keySeen));
        store.push_back(std::move(certificate));
      }
    }
    return store;
  }

  // The key of a listed certificate: the token its key was listed under
  // first, then every other token that holds the same certificate (one card
  // through two modules, a copy on a second token), those that show a key
  // before the others. The first of them whose login shows the key signs.
  AcquiredKey acquireKey(const StoredCertificate& certificate, bool) override {
    const auto loaded = modules();
    if (!loaded || !certificate.providerName)
      return {nullptr, static_cast<ErrorCode>(NTE_BAD_KEYSET)};
    const std::string name = utf8FromUtf16(certificate.containerName);
    std::vector<KeyPlace> named;
    std::vector<KeyPlace> seen;
    std::vector<KeyPlace> others;
    for (const Token& token : presentTokens(*loaded)) {
      Session session(token.module, token.slot);
      if (session.status() != CKR_OK) continue;
      for (const CK_OBJECT_HANDLE object : findObjects(session, CKO_CERTIFICATE)) {
        if (attribute(session, object, CKA_VALUE) != certificate.der) continue;
        const Bytes id = attribute(session, object, CKA_ID).value_or(Bytes{});
        KeyPlace place{token, id};
        if (utf8FromUtf16(containerName(token, id)) == name && named.empty()) {
          named.push_back(std::move(place));
        } else if (!id.empty() && (!findObjects(session, CKO_PRIVATE_KEY, &id).empty() ||
                                   !findObjects(session, CKO_PUBLIC_KEY, &id).empty())) {
          seen.push_back(std::move(place));
        } else {
          others.push_back(std::move(place));
        }
      }
    }
    std::vector<KeyPlace> places = std::move(named);
    for (auto* group : {&seen, &others}) {
      for (auto& place : *group) places.push_back(std::move(place));
    }
    // The token that held the key is not there any more.
    if (places.empty()) return {nullptr, static_cast<ErrorCode>(NTE_DEVICE_NOT_FOUND)};
    const std::string reader = readerOf(places.front().token);
    return {std::make_unique<TokenKey>(std::move(places), keyShapeOf(certificate.der),
                                       utf16FromUtf8(reader)),
            0};
  }

  Status establishContext() override { return 0; }

  Status listReaders(std::vector<std::u16string>& readers) override {
    readers.clear();
    std::vector<std::string> pcscReaders;
    if (auto lite = pcsc()) lite->listReaders(pcscReaders);
    for (const auto& reader : pcscReaders) readers.push_back(utf16FromUtf8(reader));
    if (const auto loaded = modules()) {
      for (const Token& token : presentTokens(*loaded)) {
        const std::string reader = readerOf(token, pcscReaders);
        if (reader.rfind(kTokenReaderPrefix, 0) == 0) readers.push_back(utf16FromUtf8(reader));
      }
    }
    return readers.empty() ? SCARD_E_NO_READERS_AVAILABLE : 0;
  }

  Status connect(const std::u16string& reader, std::uint32_t shareMode, std::uint32_t protocols,
                 std::unique_ptr<CardConnection>& card) override {
    const std::string name = utf8FromUtf16(reader);
    if (name.rfind(kTokenReaderPrefix, 0) == 0) {
      if (const auto loaded = modules()) {
        for (const Token& token : presentTokens(*loaded)) {
          if (tokenReaderName(token) != name) continue;
          card = std::make_unique<TokenCard>(token.flags);
          return 0;
        }
      }
      return SCARD_E_UNKNOWN_READER;
    }
    auto lite = pcsc();
    if (!lite) return SCARD_E_NO_SERVICE;
    std::unique_ptr<PcscCard> connected;
    const Status status = lite->connect(name, shareMode, protocols, connected);
    if (status == 0) card = std::make_unique<PcscConnection>(std::move(connected));
    return status;
  }

 private:
  // Loaded once for the backend's life: a module's slot list follows tokens
  // and readers as they come and go.
  std::optional<Modules> modules() {
    std::lock_guard lock(mutex_);
    if (!modules_) modules_ = loadModules(options_.modulePath);
    return modules_;
  }
  std::shared_ptr<PcscLite> pcsc() {
    std::lock_guard lock(mutex_);
    if (!pcscTried_) {
      pcsc_ = PcscLite::load();
      pcscTried_ = true;
    }
    return pcsc_;
  }

  // A token behind a PC/SC reader takes the reader's name (OpenSC names its
  // slots after them); any other gets a reader of its own.
  std::string readerOf(const Token& token, const std::vector<std::string>& pcscReaders) {
    // A slot description holds 64 characters at most: a longer reader name
    // shows there cut short.
    for (const std::string& reader : pcscReaders) {
      const std::string& slot = token.slotDescription;
      if (!slot.empty() && (reader == slot || (slot.size() >= 60 && reader.rfind(slot, 0) == 0))) {
        return reader;
      }
    }
    return tokenReaderName(token);
  }
  std::string readerOf(const Token& token) {
    std::vector<std::string> pcscReaders;
    if (auto lite = pcsc()) lite->listReaders(pcscReaders);
    return readerOf(token, pcscReaders);
  }

  Pkcs11BackendOptions options_;
  std::mutex mutex_;
  std::optional<Modules> modules_;
  std::shared_ptr<PcscLite> pcsc_;
  bool pcscTried_ = false;
};

}  // namespace

std::string defaultPkcs11Module() {
  const char* configured = std::getenv("VELMORA_PKCS11_MODULE");
  return configured != nullptr && *configured != '\0' ? configured : VELMORA_DEFAULT_PKCS11_MODULES;
}

std::shared_ptr<Backend> makePkcs11Backend(Pkcs11BackendOptions options) {
  return std::make_shared<Pkcs11Backend>(std::move(options));
}

}  // namespace velmora::win32
