#pragma once

// Owners of the Windows handles the handlers open: each is released exactly
// once, on every path, by the call that opened it.

#include "win32_api.h"

#include <utility>

namespace sigcard_windows {

// The current user's personal store ("MY"), opened for existing stores only.
class CertStore {
 public:
  static CertStore openMy() {
    return CertStore(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                   CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_OPEN_EXISTING_FLAG,
                                   VELMORA_WIDE("MY")));
  }
  ~CertStore() { close(); }
  CertStore(CertStore&& other) noexcept : store_(std::exchange(other.store_, nullptr)) {}
  CertStore(const CertStore&) = delete;
  CertStore& operator=(const CertStore&) = delete;
  CertStore& operator=(CertStore&&) = delete;

  explicit operator bool() const { return store_ != nullptr; }
  HCERTSTORE get() const { return store_; }
  void close() {
    if (store_ != nullptr) CertCloseStore(store_, 0);
    store_ = nullptr;
  }

 private:
  explicit CertStore(HCERTSTORE store) : store_(store) {}
  HCERTSTORE store_;
};

class CertContext {
 public:
  explicit CertContext(PCCERT_CONTEXT context) : context_(context) {}
  ~CertContext() { reset(); }
  CertContext(const CertContext&) = delete;
  CertContext& operator=(const CertContext&) = delete;

  explicit operator bool() const { return context_ != nullptr; }
  PCCERT_CONTEXT get() const { return context_; }
  void reset() {
    if (context_ != nullptr) CertFreeCertificateContext(context_);
    context_ = nullptr;
  }

 private:
  PCCERT_CONTEXT context_;
};

// A key from CryptAcquireCertificatePrivateKey: freed only when the call said
// that the caller must free it.
class CertificateKey {
 public:
  // Acquires the CNG key of `certificate`; `silent` forbids any dialog.
  // On failure the object is empty and the thread's last error tells why.
  CertificateKey(PCCERT_CONTEXT certificate, bool silent) {
    DWORD flags = CRYPT_ACQUIRE_ONLY_NCRYPT_KEY_FLAG;
    if (silent) flags |= CRYPT_ACQUIRE_SILENT_FLAG;
    HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key = 0;
    DWORD keySpec = 0;
    BOOL mustFree = FALSE;
    if (!CryptAcquireCertificatePrivateKey(certificate, flags, nullptr, &key, &keySpec,
                                           &mustFree)) {
      return;
    }
    if (keySpec != CERT_NCRYPT_KEY_SPEC) {
      // A legacy CryptoAPI provider handle. Windows gives none with
      // CRYPT_ACQUIRE_ONLY_NCRYPT_KEY_FLAG, but Wine does: used as an NCrypt
      // key it would crash the first NCrypt call. Not a key this plugin signs with.
      if (mustFree != FALSE) CryptReleaseContext(static_cast<HCRYPTPROV>(key), 0);
      SetLastError(static_cast<DWORD>(NTE_NOT_SUPPORTED));
      return;
    }
    key_ = static_cast<NCRYPT_KEY_HANDLE>(key);
    mustFree_ = mustFree != FALSE;
  }
  ~CertificateKey() { release(); }
  CertificateKey(const CertificateKey&) = delete;
  CertificateKey& operator=(const CertificateKey&) = delete;

  explicit operator bool() const { return key_ != 0; }
  NCRYPT_KEY_HANDLE get() const { return key_; }
  void release() {
    if (key_ != 0 && mustFree_) NCryptFreeObject(key_);
    key_ = 0;
  }

 private:
  NCRYPT_KEY_HANDLE key_ = 0;
  bool mustFree_ = false;
};

class CardContext {
 public:
  CardContext() {
    valid_ =
        SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context_) == SCARD_S_SUCCESS;
  }
  ~CardContext() {
    if (valid_) SCardReleaseContext(context_);
  }
  CardContext(const CardContext&) = delete;
  CardContext& operator=(const CardContext&) = delete;

  explicit operator bool() const { return valid_; }
  SCARDCONTEXT get() const { return context_; }

 private:
  SCARDCONTEXT context_ = 0;
  bool valid_ = false;
};

// A shared connection to the card in a reader, left as it was when closed.
class CardConnection {
 public:
  CardConnection(const CardContext& context, LPCWSTR reader) {
    connected_ = SCardConnectW(context.get(), reader, SCARD_SHARE_SHARED,
                               SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card_,
                               &activeProtocol_) == SCARD_S_SUCCESS;
  }
  ~CardConnection() {
    if (connected_) SCardDisconnect(card_, SCARD_LEAVE_CARD);
  }
  CardConnection(const CardConnection&) = delete;
  CardConnection& operator=(const CardConnection&) = delete;

  explicit operator bool() const { return connected_; }
  SCARDHANDLE get() const { return card_; }
  DWORD activeProtocol() const { return activeProtocol_; }

 private:
  SCARDHANDLE card_ = 0;
  DWORD activeProtocol_ = 0;
  bool connected_ = false;
};

// The reader names the smart-card service allocated; freed through the service.
class ReaderList {
 public:
  explicit ReaderList(const CardContext& context) : context_(context.get()) {
    DWORD length = SCARD_AUTOALLOCATE;
    // With SCARD_AUTOALLOCATE the buffer argument is the address of a pointer.
    listed_ = SCardListReadersW(context_, nullptr, reinterpret_cast<LPWSTR>(&names_), &length) ==
                  SCARD_S_SUCCESS &&
              names_ != nullptr;
  }
  ~ReaderList() {
    if (names_ != nullptr) SCardFreeMemory(context_, names_);
  }
  ReaderList(const ReaderList&) = delete;
  ReaderList& operator=(const ReaderList&) = delete;

  explicit operator bool() const { return listed_; }
  // A multi-string: names one after another, each ended by 0, then a final 0.
  LPCWSTR names() const { return names_; }

 private:
  SCARDCONTEXT context_;
  LPWSTR names_ = nullptr;
  bool listed_ = false;
};

}  // namespace sigcard_windows
