// Our Linux form of the Windows API subset in win32_api.h. It keeps the API's
// own rules (handle tables, size queries, last-error codes, contexts freed by
// the next enumeration call) and asks the backend only about certificates,
// keys and cards.
#include "win32_api.h"

#include "handles/openssl_handles.hpp"
#include "utf16.hpp"
#include "win32_backend.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <span>

namespace velmora::win32 {
namespace {

// Serves until setBackend() supplies a backend, and again after it is given null, so
// Registry::backend can be called without a null check. It acts like a machine whose "MY" store is
// empty and whose smart-card service runs with no reader attached.
class EmptyBackend final : public Backend {
 public:
  Status openStorageProvider(const std::u16string&) override { return 0; }
  std::optional<std::vector<StoredCertificate>> openMyStore() override {
    // Present but empty: CertOpenStore() takes an absent value for a missing store and fails,
    // while an empty vector opens a store whose first enumeration call already ends the walk.
    return std::vector<StoredCertificate>{};
  }
  AcquiredKey acquireKey(const StoredCertificate&, bool) override {
    return {nullptr, static_cast<ErrorCode>(NTE_BAD_KEYSET)};
  }
  Status establishContext() override { return SCARD_S_SUCCESS; }
  Status listReaders(std::vector<std::u16string>&) override { return SCARD_E_NO_READERS_AVAILABLE; }
  Status connect(const std::u16string&, std::uint32_t, std::uint32_t,
                 std::unique_ptr<CardConnection>&) override {
    return SCARD_E_UNKNOWN_READER;
  }
};

// One certificate of an open store, with the decoded fields that CERT_INFO
// points into. Shared by the store and by every context handed out for it,
// so a context stays readable after its store is closed, as on Windows.
struct Entry {
  StoredCertificate stored;
  // CERT_CONTEXT::pbCertEncoded points here, so the bytes must not change while a context is live.
  Bytes encoded;
  Bytes serialLittleEndian;
  Bytes issuerDer;
  Bytes subjectDer;
  // Absent means that the certificate has no key-usage extension, which CertGetIntendedKeyUsage()
  // reports differently from a bad argument.
  std::optional<std::uint8_t> keyUsage;  // first byte of the key-usage bits
  Bytes keyIdentifier;
  std::u16string subjectName;
  std::u16string issuerName;
  // Its blobs point into the vectors above, and its address is the key in Registry::infos. An
  // Entry therefore stays at one heap address behind a shared_ptr: a copy would still point into
  // the original, and resizing a vector would leave its blob dangling.
  CERT_INFO info{};
};

// The address of this object is the HCERTSTORE that the caller holds. The order of the entries is
// fixed once CertOpenStore() returns, because LiveContext::index counts into it.
struct Store {
  std::vector<std::shared_ptr<Entry>> entries;
};

// One per pointer handed out: two walks that reach the same certificate get two contexts sharing
// one Entry, and each is freed on its own. The caller's PCCERT_CONTEXT is the address of the
// `context` member.
struct LiveContext {
  CERT_CONTEXT context{};
  std::shared_ptr<Entry> entry;
  std::size_t index = 0;  // position in its store
};

struct Registry {
  // Guards the other members. It is not recursive, so code that holds it must not call an API
  // function that locks it again, and a backend method called under it must not call back into
  // this API.
  std::mutex mutex;
  std::shared_ptr<Backend> backend = std::make_shared<EmptyBackend>();
  // One counter serves providers, keys, card contexts and cards, so a number found in one of those
  // tables is not also in another. It starts above zero, so a zeroed handle variable is refused as
  // unknown.
  ULONG_PTR nextHandle = 0x1000;
  // Only the presence of the handle counts; the bool carries nothing. The same holds for
  // cardContexts.
  std::map<ULONG_PTR, bool> providers;
  // Shared rather than unique, so that NCryptSignHash() can keep a key alive after it has let go
  // of the mutex.
  std::map<ULONG_PTR, std::shared_ptr<PrivateKey>> keys;
  std::map<const void*, std::unique_ptr<Store>> stores;
  std::map<const CERT_CONTEXT*, std::unique_ptr<LiveContext>> contexts;
  // Leads from a CERT_INFO address, all that CertGetIntendedKeyUsage() receives, back to its
  // Entry. The pointers are weak so that this table does not keep an entry alive once its store
  // and its contexts are gone.
  std::map<const CERT_INFO*, std::weak_ptr<Entry>> infos;
  std::map<ULONG_PTR, bool> cardContexts;
  std::map<ULONG_PTR, std::unique_ptr<CardConnection>> cards;
  // Keyed by the address of the text. The string object itself sits on the heap because a short
  // string stores its characters inside the object: held by value, it would change address when
  // moved into the map.
  std::map<const void*, std::unique_ptr<std::u16string>> readerLists;

  // Call with the mutex held; the increment is not atomic.
  ULONG_PTR newHandle() { return nextHandle++; }
};

Registry& registry() {
  static Registry instance;
  return instance;
}

// Kept per thread, as on Windows. Successful calls do not clear it, so it means something only
// straight after a failure. The NCrypt and SCard functions return their status directly and leave
// it alone.
thread_local DWORD lastError = 0;

// FILETIME counts 100-nanosecond ticks from 1601, which is 11644473600 seconds before 1970.
// Midnight on 1 January 1970 gives 116444736000000000 ticks, 0x019DB1DED53E8000, split into high
// 0x019DB1DE and low 0xD53E8000. A missing or unreadable time gives zero in both halves.
FILETIME fileTimeOf(const ASN1_TIME* time) {
  std::tm tm{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &tm) != 1) return {};
  // timegm() reads the fields as UTC; mktime() would shift them by the local time zone.
  const std::int64_t unixSeconds = timegm(&tm);
  const auto ticks = static_cast<std::uint64_t>(unixSeconds + 11644473600LL) * 10000000ULL;
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

Bytes derOf(const X509_NAME* name) {
  unsigned char* out = nullptr;
  // With a null `out`, OpenSSL allocates the buffer itself, so it must go back through
  // OPENSSL_free() once copied.
  const int length = i2d_X509_NAME(name, &out);
  if (length <= 0) return {};
  Bytes bytes(out, out + length);
  OPENSSL_free(out);
  return bytes;
}

// The simple display name: the common name, else the organisational unit,
// the organisation, the e-mail address, else the first attribute.
std::u16string displayNameOf(const X509_NAME* name) {
  // NID_undef is no attribute here but the mark for the last resort, entry 0 if the name has any.
  // A name with an organisation and an organisational unit but no common name gives the unit.
  for (int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName,
                  NID_pkcs9_emailAddress, NID_undef}) {
    const int index = nid == NID_undef ? (X509_NAME_entry_count(name) > 0 ? 0 : -1)
                                       : X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0) continue;
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    // A value that cannot be converted leaves nothing to free, and the next kind of attribute is
    // tried.
    if (length < 0) continue;
    std::u16string text = utf16FromUtf8(
        std::string_view(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length)));
    OPENSSL_free(utf8);
    return text;
  }
  return {};
}

// Windows' key identifier property: the subject key identifier extension,
// else the SHA-1 digest of the public key.
Bytes keyIdentifierOf(X509* certificate) {
  if (const ASN1_OCTET_STRING* ski = X509_get0_subject_key_id(certificate); ski != nullptr) {
    return Bytes(ASN1_STRING_get0_data(ski), ASN1_STRING_get0_data(ski) + ASN1_STRING_length(ski));
  }
  const ASN1_BIT_STRING* key = X509_get0_pubkey_bitstr(certificate);
  if (key == nullptr) return {};
  Bytes digest(SHA_DIGEST_LENGTH);
  // The digest covers only the contents of the key's bit string, not the algorithm identifier
  // around it. Hashing the whole public-key structure would give a different identifier, and
  // searches by it would miss.
  SHA1(ASN1_STRING_get0_data(key), static_cast<std::size_t>(ASN1_STRING_length(key)),
       digest.data());
  return digest;
}

// Parses the certificate once and copies out what later calls need, so the OpenSSL object can be
// dropped on return. Null means that the DER did not parse; CertOpenStore() then leaves the
// certificate out.
std::shared_ptr<Entry> decode(StoredCertificate stored) {
  // d2i_X509() moves the pointer it is given past what it read, hence a separate cursor.
  const unsigned char* cursor = stored.der.data();
  UniqueHandle<X509> x509(d2i_X509(nullptr, &cursor, static_cast<long>(stored.der.size())));
  if (!x509) return nullptr;  // the store shows only what parses

  auto entry = std::make_shared<Entry>();
  entry->encoded = stored.der;
  const ASN1_INTEGER* serial = X509_get0_serialNumber(x509.get());
  entry->serialLittleEndian.assign(ASN1_STRING_get0_data(serial),
                                   ASN1_STRING_get0_data(serial) + ASN1_STRING_length(serial));
  // OpenSSL keeps the number with its most significant byte first, CERT_INFO with the least first:
  // serial 0x0102 is stored as 02 01.
  std::reverse(entry->serialLittleEndian.begin(), entry->serialLittleEndian.end());
  entry->issuerDer = derOf(X509_get_issuer_name(x509.get()));
  entry->subjectDer = derOf(X509_get_subject_name(x509.get()));
  // Without the extension X509_get_key_usage() returns all bits set, which would read as every
  // usage allowed, so the flag is tested first. OpenSSL's low byte has the layout of the
  // CERT_*_KEY_USAGE bits: digital signature (0x80) with non-repudiation (0x40) gives 0xC0.
  if ((X509_get_extension_flags(x509.get()) & EXFLAG_KUSAGE) != 0) {
    entry->keyUsage = static_cast<std::uint8_t>(X509_get_key_usage(x509.get()) & 0xFFu);
  }
  // An identifier supplied by the backend wins over the one computed from the certificate.
  entry->keyIdentifier =
      stored.keyIdentifier.empty() ? keyIdentifierOf(x509.get()) : stored.keyIdentifier;
  entry->subjectName = displayNameOf(X509_get_subject_name(x509.get()));
  entry->issuerName = displayNameOf(X509_get_issuer_name(x509.get()));

  // Take a blob only once its vector has its final contents: it records the address and size as
  // they are now.
  auto blob = [](Bytes& bytes) {
    return CRYPT_INTEGER_BLOB{static_cast<DWORD>(bytes.size()), bytes.data()};
  };
  // Both sides count versions from zero, so an X.509 v3 certificate gives 2.
  entry->info.dwVersion = static_cast<DWORD>(X509_get_version(x509.get()));
  entry->info.SerialNumber = blob(entry->serialLittleEndian);
  entry->info.Issuer = blob(entry->issuerDer);
  entry->info.Subject = blob(entry->subjectDer);
  entry->info.NotBefore = fileTimeOf(X509_get0_notBefore(x509.get()));
  entry->info.NotAfter = fileTimeOf(X509_get0_notAfter(x509.get()));
  // Moved last, since the DER and the backend's key identifier are read from `stored` above.
  entry->stored = std::move(stored);
  return entry;
}

// Registers a new context for an entry and returns its address. The caller holds the mutex, and
// the context lives until it is freed or passed back as `previous`.
PCCERT_CONTEXT handOut(Registry& r, HCERTSTORE store, const std::shared_ptr<Entry>& entry,
                       std::size_t index) {
  auto live = std::make_unique<LiveContext>();
  live->entry = entry;
  live->index = index;
  live->context.dwCertEncodingType = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
  live->context.pbCertEncoded = entry->encoded.data();
  live->context.cbCertEncoded = static_cast<DWORD>(entry->encoded.size());
  live->context.pCertInfo = &entry->info;
  live->context.hCertStore = store;
  // Taken before the move. Moving the unique_ptr into the map leaves the object where it is, so
  // the address stays valid as both key and result.
  const CERT_CONTEXT* pointer = &live->context;
  r.contexts.emplace(pointer, std::move(live));
  return pointer;
}

// Looks the pointer up by value without reading through it, so a freed or foreign pointer is
// reported as null and not dereferenced.
LiveContext* liveContext(Registry& r, PCCERT_CONTEXT context) {
  const auto it = r.contexts.find(context);
  return it == r.contexts.end() ? nullptr : it->second.get();
}

// Where a walk given `previous` goes on; the walk frees the context it is
// given, as Windows does. Absent (with the last error set) for a context
// that is not ours.
std::optional<std::size_t> positionAfter(Registry& r, PCCERT_CONTEXT previous) {
  if (previous == nullptr) return 0;
  LiveContext* live = liveContext(r, previous);
  if (live == nullptr) {
    lastError = ERROR_INVALID_PARAMETER;
    return std::nullopt;
  }
  // Read before the erase, which destroys `live`.
  const std::size_t next = live->index + 1;
  r.contexts.erase(previous);
  return next;
}

// Copies a value whose size the caller queries first (the CryptoAPI rule).
BOOL answerSized(std::span<const std::uint8_t> value, void* data, DWORD* dataSize) {
  if (dataSize == nullptr) {
    lastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  const auto needed = static_cast<DWORD>(value.size());
  if (data == nullptr) {
    *dataSize = needed;
    return TRUE;
  }
  if (*dataSize < needed) {
    *dataSize = needed;
    lastError = ERROR_MORE_DATA;
    return FALSE;
  }
  std::memcpy(data, value.data(), value.size());
  *dataSize = needed;
  return TRUE;
}

// CRYPT_KEY_PROV_INFO followed by the strings it points to, as one block.
Bytes keyProviderInfoBlock(const StoredCertificate& stored) {
  const std::u16string& provider = *stored.providerName;
  const std::size_t containerBytes = (stored.containerName.size() + 1) * sizeof(WCHAR);
  const std::size_t providerBytes = (provider.size() + 1) * sizeof(WCHAR);
  Bytes block(sizeof(CRYPT_KEY_PROV_INFO) + containerBytes + providerBytes, 0);
  std::memcpy(block.data() + sizeof(CRYPT_KEY_PROV_INFO), stored.containerName.c_str(),
              containerBytes);
  std::memcpy(block.data() + sizeof(CRYPT_KEY_PROV_INFO) + containerBytes, provider.c_str(),
              providerBytes);
  return block;
}

// Call only on a buffer that has just received a whole block from keyProviderInfoBlock(): the
// provider name is found by scanning for the container's terminator. For container "ab" the scan
// stops at unit 2, so the provider starts at unit 3.
void pointKeyProviderInfo(void* data) {
  // The block's pointers are set where the caller's copy lives.
  CRYPT_KEY_PROV_INFO info{};
  auto* base = static_cast<std::uint8_t*>(data);
  info.pwszContainerName = reinterpret_cast<LPWSTR>(base + sizeof(CRYPT_KEY_PROV_INFO));
  std::size_t containerUnits = 0;
  while (info.pwszContainerName[containerUnits] != 0) ++containerUnits;
  info.pwszProvName = info.pwszContainerName + containerUnits + 1;
  info.dwKeySpec = CERT_NCRYPT_KEY_SPEC;
  // Overwrites the zeroed structure, leaving the strings behind it untouched. Fields not set above
  // stay zero.
  std::memcpy(data, &info, sizeof info);
}

// The match is case-sensitive. The comparisons stop at the first mismatch, so a shorter name is
// not read beyond its terminator.
bool isMyStoreName(const void* para) {
  if (para == nullptr) return false;
  const auto* name = static_cast<LPCWSTR>(para);
  return name[0] == u'M' && name[1] == u'Y' && name[2] == 0;
}

}  // namespace

// Handles already given out stay valid: keys, cards and decoded certificates live in the registry,
// and only later requests reach the new backend.
void setBackend(std::shared_ptr<Backend> backend) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.backend = backend ? std::move(backend) : std::make_shared<EmptyBackend>();
}

// Returns a shared reference, so the backend stays alive for the caller even if setBackend()
// replaces it meanwhile.
std::shared_ptr<Backend> backend() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.backend;
}

// Counts what callers still have to release. One open store with one context gives 2, and closing
// the store leaves 1 until the context is freed. `infos` is left out because it holds only weak
// lookups.
std::size_t openHandleCount() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.providers.size() + r.keys.size() + r.stores.size() + r.contexts.size() +
         r.cardContexts.size() + r.cards.size() + r.readerLists.size();
}

}  // namespace velmora::win32

using namespace velmora::win32;
using velmora::Bytes;
using velmora::BytesView;

extern "C" {

// SCardTransmit() reads only the protocol from these. A const object at namespace scope would be
// local to its source file in C++; the extern declarations in the header are what make both
// visible to the linker.
const SCARD_IO_REQUEST g_rgSCardT0Pci = {SCARD_PROTOCOL_T0, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardT1Pci = {SCARD_PROTOCOL_T1, sizeof(SCARD_IO_REQUEST)};

DWORD GetLastError(void) { return lastError; }
void SetLastError(DWORD error) { lastError = error; }

// With length -1, "ab" counts as three units and gives three bytes, the last one zero. With an
// explicit length of 2 it gives two bytes and no terminator. A multiLength of 0 asks for the size
// only.
int WideCharToMultiByte(UINT codePage, DWORD, LPCWCH wide, int wideLength, LPSTR multi,
                        int multiLength, LPCCH, LPBOOL usedDefaultChar) {
  if (codePage != CP_UTF8 || wide == nullptr || wideLength == 0 || wideLength < -1 ||
      multiLength < 0) {
    lastError = ERROR_INVALID_PARAMETER;
    return 0;
  }
  std::size_t units = 0;
  if (wideLength == -1) {
    while (wide[units] != 0) ++units;
    ++units;  // the terminator is converted too
  } else {
    units = static_cast<std::size_t>(wideLength);
  }
  const std::string utf8 = utf8FromUtf16(std::u16string_view(wide, units));
  if (usedDefaultChar != nullptr) *usedDefaultChar = FALSE;
  if (multiLength == 0) return static_cast<int>(utf8.size());
  if (static_cast<std::size_t>(multiLength) < utf8.size()) {
    lastError = ERROR_INSUFFICIENT_BUFFER;
    return 0;
  }
  std::memcpy(multi, utf8.data(), utf8.size());
  return static_cast<int>(utf8.size());
}

SECURITY_STATUS NCryptOpenStorageProvider(NCRYPT_PROV_HANDLE* provider, LPCWSTR providerName,
                                          DWORD) {
  if (provider == nullptr || providerName == nullptr) return NTE_INVALID_PARAMETER;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  const Status status = r.backend->openStorageProvider(providerName);
  // Only negative values are failures here, as with the other NCrypt calls; the SCard functions
  // treat anything but SCARD_S_SUCCESS as one.
  if (status < 0) return status;
  *provider = r.newHandle();
  r.providers.emplace(*provider, true);
  return 0;
}

// Serves providers and keys alike. Freeing a provider does not touch keys, and freeing a key
// during a signature only drops the registry's reference.
SECURITY_STATUS NCryptFreeObject(NCRYPT_HANDLE object) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.providers.erase(object) == 1 || r.keys.erase(object) == 1) return 0;
  return NTE_INVALID_HANDLE;
}

// Answers for keys only; a provider handle is refused as invalid. Sizes are in bytes with the
// terminator: "RSA" needs (3 + 1) * 2 = 8. The size is stored before the buffer is checked, so a
// call with too small a buffer learns it too.
SECURITY_STATUS NCryptGetProperty(NCRYPT_HANDLE object, LPCWSTR property, PBYTE output,
                                  DWORD outputSize, DWORD* result, DWORD) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  const auto key = r.keys.find(object);
  if (key == r.keys.end()) return NTE_INVALID_HANDLE;
  if (property == nullptr || result == nullptr) return NTE_INVALID_PARAMETER;
  std::optional<std::u16string> value;
  if (std::u16string_view(property) == NCRYPT_READER_PROPERTY) {
    value = key->second->readerName();
  } else if (std::u16string_view(property) == NCRYPT_ALGORITHM_GROUP_PROPERTY) {
    value = key->second->algorithmGroup();
  }
  if (!value) return NTE_NOT_SUPPORTED;
  const auto needed = static_cast<DWORD>((value->size() + 1) * sizeof(WCHAR));
  *result = needed;
  if (output == nullptr) return 0;
  if (outputSize < needed) return NTE_BUFFER_TOO_SMALL;
  std::memcpy(output, value->c_str(), needed);
  return 0;
}

SECURITY_STATUS NCryptSetProperty(NCRYPT_HANDLE object, LPCWSTR property, PBYTE input,
                                  DWORD inputSize, DWORD) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  const auto key = r.keys.find(object);
  if (key == r.keys.end()) return NTE_INVALID_HANDLE;
  if (property == nullptr || input == nullptr) return NTE_INVALID_PARAMETER;
  if (std::u16string_view(property) != NCRYPT_WINDOW_HANDLE_PROPERTY) return NTE_NOT_SUPPORTED;
  // `input` holds the window handle's own bytes, not a pointer to a window structure, so the size
  // must match exactly. They are copied out because a byte buffer need not be aligned for a
  // pointer.
  if (inputSize != sizeof(HWND)) return NTE_INVALID_PARAMETER;
  HWND window = nullptr;
  std::memcpy(&window, input, sizeof(window));
  key->second->setParentWindow(window);
  return 0;
}

// Looks the key up under the mutex, then checks arguments and signs without it. A null `signature`
// asks for the size, and that call already runs prepareSignature(), whose failure is returned in
// place of a size.
SECURITY_STATUS NCryptSignHash(NCRYPT_KEY_HANDLE key, VOID* paddingInfo, PBYTE hash, DWORD hashSize,
                               PBYTE signature, DWORD signatureSize, DWORD* result, DWORD flags) {
  auto& r = registry();
  std::shared_ptr<PrivateKey> held;
  {
    std::lock_guard lock(r.mutex);
    const auto it = r.keys.find(key);
    if (it == r.keys.end()) return NTE_INVALID_HANDLE;
    held = it->second;
  }
  // Signing may ask for the PIN and wait for the user: the registry is not
  // held meanwhile, so other calls (from the PIN dialog's own loop, or
  // other threads) never wait on it. The key stays alive through `held`.
  if (result == nullptr || hash == nullptr) return NTE_INVALID_PARAMETER;
  PrivateKey& privateKey = *held;
  // An ECDSA key signs the hash as given, without padding information; an
  // RSA key only with PKCS#1 padding naming its hash.
  const bool ecdsa = privateKey.algorithmGroup() == NCRYPT_ECDSA_ALGORITHM_GROUP;
  const auto* padding = static_cast<const BCRYPT_PKCS1_PADDING_INFO*>(paddingInfo);
  // The flags are tested before the padding is read, since only BCRYPT_PAD_PKCS1 says that
  // paddingInfo points to that structure.
  if (ecdsa ? (flags != 0 || paddingInfo != nullptr)
            : (flags != BCRYPT_PAD_PKCS1 || padding == nullptr || padding->pszAlgId == nullptr)) {
    return NTE_INVALID_PARAMETER;
  }
  if (signature == nullptr) {
    const Status status = privateKey.prepareSignature();
    if (status < 0) return status;
    *result = static_cast<DWORD>(privateKey.signatureSize());
    return 0;
  }
  // Refuses a small buffer before any signature is made. The check after signing covers the actual
  // length, which need not equal the size announced.
  if (signatureSize < privateKey.signatureSize()) return NTE_BUFFER_TOO_SMALL;
  Bytes out;
  const Status status =
      ecdsa ? privateKey.signEcdsa(BytesView(hash, hashSize), out)
            : privateKey.signPkcs1(padding->pszAlgId, BytesView(hash, hashSize), out);
  if (status < 0) return status;
  if (out.size() > signatureSize) return NTE_BUFFER_TOO_SMALL;
  std::memcpy(signature, out.data(), out.size());
  *result = static_cast<DWORD>(out.size());
  return 0;
}

// The provider argument is a small number carried in a pointer, so it is compared and never read
// through. Each call asks the backend afresh and builds its own entries, so an open store does not
// follow later changes.
HCERTSTORE CertOpenStore(LPCSTR storeProvider, DWORD, HCRYPTPROV_LEGACY, DWORD flags,
                         const void* para) {
  if (storeProvider != CERT_STORE_PROV_SYSTEM_W || (flags & CERT_SYSTEM_STORE_CURRENT_USER) == 0 ||
      !isMyStoreName(para)) {
    lastError = ERROR_FILE_NOT_FOUND;  // only the current user's "MY" store exists here
    return nullptr;
  }
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  std::optional<std::vector<StoredCertificate>> certificates = r.backend->openMyStore();
  if (!certificates) {
    lastError = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  auto store = std::make_unique<Store>();
  for (StoredCertificate& stored : *certificates) {
    if (auto entry = decode(std::move(stored))) {
      // Assigned, not emplaced: an expired item may still sit under an address that the heap has
      // reused, and emplace would keep the old one.
      r.infos[&entry->info] = entry;
      store->entries.push_back(std::move(entry));
    }
  }
  const void* handle = store.get();
  r.stores.emplace(handle, std::move(store));
  return const_cast<void*>(handle);
}

// Contexts taken from the store are not freed here; each holds its own reference to its Entry.
BOOL CertCloseStore(HCERTSTORE store, DWORD) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.stores.erase(store) == 0) {
    lastError = static_cast<DWORD>(NTE_INVALID_HANDLE);
    return FALSE;
  }
  // Entries that a live context still holds have not expired and stay findable by
  // CertGetIntendedKeyUsage().
  std::erase_if(r.infos, [](const auto& item) { return item.second.expired(); });
  return TRUE;
}

PCCERT_CONTEXT CertEnumCertificatesInStore(HCERTSTORE store, PCCERT_CONTEXT previous) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Runs before the store is looked up, so `previous` is used up even when the call then fails.
  // With two entries a walk gets positions 0 and 1; the third call finds 2, frees the last context
  // and ends with CRYPT_E_NOT_FOUND.
  const std::optional<std::size_t> next = positionAfter(r, previous);
  if (!next) return nullptr;
  const auto it = r.stores.find(store);
  if (it == r.stores.end() || *next >= it->second->entries.size()) {
    lastError = CRYPT_E_NOT_FOUND;
    return nullptr;
  }
  return handOut(r, store, it->second->entries[*next], *next);
}

// Searches by key identifier only, starting after `previous`, so repeated calls yield each
// certificate sharing one identifier. As in an enumeration, `previous` is freed whatever the
// outcome.
PCCERT_CONTEXT CertFindCertificateInStore(HCERTSTORE store, DWORD, DWORD, DWORD findType,
                                          const void* findPara, PCCERT_CONTEXT previous) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  const std::optional<std::size_t> next = positionAfter(r, previous);
  if (!next) return nullptr;
  const auto it = r.stores.find(store);
  const auto* wanted = static_cast<const CRYPT_HASH_BLOB*>(findPara);
  // findPara is read as a blob only after this test has settled the search type.
  if (it == r.stores.end() || findType != CERT_FIND_KEY_IDENTIFIER || wanted == nullptr) {
    lastError = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  const BytesView key(wanted->pbData, wanted->cbData);
  const auto& entries = it->second->entries;
  for (std::size_t i = *next; i < entries.size(); ++i) {
    const Bytes& id = entries[i]->keyIdentifier;
    if (id.size() == key.size() && std::equal(id.begin(), id.end(), key.begin())) {
      return handOut(r, store, entries[i], i);
    }
  }
  lastError = CRYPT_E_NOT_FOUND;
  return nullptr;
}

// Succeeds for null and for a pointer that is not registered. If the store is already closed,
// freeing its last context destroys the Entry too.
BOOL CertFreeCertificateContext(PCCERT_CONTEXT context) {
  if (context == nullptr) return TRUE;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.contexts.erase(context);
  return TRUE;
}

// Finds the certificate by the address of the CERT_INFO, so the caller must pass pCertInfo itself;
// a copy of the structure is refused.
BOOL CertGetIntendedKeyUsage(DWORD, PCERT_INFO info, BYTE* keyUsage, DWORD keyUsageSize) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  const auto it = r.infos.find(info);
  const std::shared_ptr<Entry> entry = it == r.infos.end() ? nullptr : it->second.lock();
  if (!entry || keyUsage == nullptr || keyUsageSize == 0) {
    lastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  if (!entry->keyUsage) {
    lastError = 0;  // no key-usage extension: FALSE without an error
    return FALSE;
  }
  // Only one byte is known; the rest of a larger buffer reads as no usage.
  std::memset(keyUsage, 0, keyUsageSize);
  keyUsage[0] = *entry->keyUsage;
  return TRUE;
}

BOOL CertGetCertificateContextProperty(PCCERT_CONTEXT context, DWORD propId, void* data,
                                       DWORD* dataSize) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  LiveContext* live = liveContext(r, context);
  if (live == nullptr) {
    lastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  const Entry& entry = *live->entry;
  if (propId == CERT_KEY_IDENTIFIER_PROP_ID) {
    if (entry.keyIdentifier.empty()) {
      lastError = CRYPT_E_NOT_FOUND;
      return FALSE;
    }
    return answerSized(entry.keyIdentifier, data, dataSize);
  }
  if (propId == CERT_KEY_PROV_INFO_PROP_ID) {
    if (!entry.stored.providerName) {
      lastError = CRYPT_E_NOT_FOUND;
      return FALSE;
    }
    const Bytes block = keyProviderInfoBlock(entry.stored);
    const BOOL ok = answerSized(block, data, dataSize);
    // Skipped for a size query, which has no copy to point into.
    if (ok == TRUE && data != nullptr) pointKeyProviderInfo(data);
    return ok;
  }
  lastError = CRYPT_E_NOT_FOUND;
  return FALSE;
}

// An unknown context or another name type gives an empty name, not an error. A short buffer gets a
// cut but terminated name: "Alice" in 4 units becomes "Ali" and returns 4.
DWORD CertGetNameStringW(PCCERT_CONTEXT context, DWORD type, DWORD flags, void*, LPWSTR name,
                         DWORD nameSize) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  LiveContext* live = liveContext(r, context);
  std::u16string text;
  if (live != nullptr && type == CERT_NAME_SIMPLE_DISPLAY_TYPE) {
    text =
        (flags & CERT_NAME_ISSUER_FLAG) != 0 ? live->entry->issuerName : live->entry->subjectName;
  }
  // The count always includes the terminator: an empty name gives 1.
  if (name == nullptr || nameSize == 0) return static_cast<DWORD>(text.size() + 1);
  const std::size_t units = std::min<std::size_t>(text.size(), nameSize - 1);
  std::copy_n(text.begin(), units, name);
  name[units] = 0;
  return static_cast<DWORD>(units + 1);
}

BOOL CryptAcquireCertificatePrivateKey(PCCERT_CONTEXT certificate, DWORD flags, void*,
                                       HCRYPTPROV_OR_NCRYPT_KEY_HANDLE* key, DWORD* keySpec,
                                       BOOL* callerMustFree) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  LiveContext* live = liveContext(r, certificate);
  if (live == nullptr || key == nullptr || (flags & CRYPT_ACQUIRE_ONLY_NCRYPT_KEY_FLAG) == 0) {
    lastError = ERROR_INVALID_PARAMETER;  // only CNG keys exist here
    return FALSE;
  }
  if (!live->entry->stored.providerName) {
    lastError = CRYPT_E_NO_KEY_PROPERTY;
    return FALSE;
  }
  Backend::AcquiredKey acquired =
      r.backend->acquireKey(live->entry->stored, (flags & CRYPT_ACQUIRE_SILENT_FLAG) != 0);
  if (!acquired.key) {
    // Keeps a failure from being reported with error 0 when the backend names no cause.
    lastError = acquired.error != 0 ? acquired.error : static_cast<DWORD>(NTE_BAD_KEYSET);
    return FALSE;
  }
  const ULONG_PTR handle = r.newHandle();
  r.keys.emplace(handle, std::move(acquired.key));
  *key = handle;
  if (keySpec != nullptr) *keySpec = CERT_NCRYPT_KEY_SPEC;
  // Each call creates a separate handle, so the caller must pass each one to NCryptFreeObject().
  if (callerMustFree != nullptr) *callerMustFree = TRUE;
  return TRUE;
}

BOOL CryptReleaseContext(HCRYPTPROV, DWORD) {
  lastError = ERROR_INVALID_PARAMETER;
  return FALSE;
}

LONG SCardEstablishContext(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT context) {
  if (context == nullptr) return SCARD_E_INVALID_PARAMETER;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  const Status status = r.backend->establishContext();
  if (status != SCARD_S_SUCCESS) return status;
  *context = r.newHandle();
  r.cardContexts.emplace(*context, true);
  return SCARD_S_SUCCESS;
}

// Free reader lists before this, because SCardFreeMemory() refuses a released context. Card
// handles do not depend on it: SCardDisconnect() looks only at the card.
LONG SCardReleaseContext(SCARDCONTEXT context) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.cardContexts.erase(context) == 1 ? SCARD_S_SUCCESS : SCARD_E_INVALID_HANDLE;
}

LONG SCardListReadersW(SCARDCONTEXT context, LPCWSTR, LPWSTR readers, LPDWORD readersSize) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.cardContexts.count(context) == 0) return SCARD_E_INVALID_HANDLE;
  if (readersSize == nullptr) return SCARD_E_INVALID_PARAMETER;
  std::vector<std::u16string> names;
  const Status status = r.backend->listReaders(names);
  if (status != SCARD_S_SUCCESS) return status;
  if (names.empty()) return SCARD_E_NO_READERS_AVAILABLE;
  // Builds a list in which each name ends with a zero and one more zero ends the list: readers "A"
  // and "BC" give A 0 B C 0 0, which is 6 units.
  auto multi = std::make_unique<std::u16string>();
  for (const auto& name : names) {
    multi->append(name);
    multi->push_back(0);
  }
  multi->push_back(0);
  const auto units = static_cast<DWORD>(multi->size());
  // Tested before the null query, because in this mode *readersSize is a request and not a
  // capacity.
  if (*readersSize == SCARD_AUTOALLOCATE) {
    if (readers == nullptr) return SCARD_E_INVALID_PARAMETER;
    LPWSTR buffer = multi->data();
    std::memcpy(readers, &buffer, sizeof buffer);  // the caller passed the address of a pointer
    r.readerLists.emplace(buffer, std::move(multi));
    *readersSize = units;
    return SCARD_S_SUCCESS;
  }
  if (readers == nullptr) {
    *readersSize = units;
    return SCARD_S_SUCCESS;
  }
  if (*readersSize < units) {
    *readersSize = units;
    return SCARD_E_INSUFFICIENT_BUFFER;
  }
  std::copy(multi->begin(), multi->end(), readers);
  *readersSize = units;
  return SCARD_S_SUCCESS;
}

LONG SCardFreeMemory(SCARDCONTEXT context, LPCVOID memory) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.cardContexts.count(context) == 0) return SCARD_E_INVALID_HANDLE;
  return r.readerLists.erase(memory) == 1 ? SCARD_S_SUCCESS : SCARD_E_INVALID_PARAMETER;
}

LONG SCardConnectW(SCARDCONTEXT context, LPCWSTR reader, DWORD shareMode, DWORD preferredProtocols,
                   LPSCARDHANDLE card, LPDWORD activeProtocol) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.cardContexts.count(context) == 0) return SCARD_E_INVALID_HANDLE;
  if (reader == nullptr || card == nullptr || activeProtocol == nullptr) {
    return SCARD_E_INVALID_PARAMETER;
  }
  std::unique_ptr<CardConnection> connection;
  const Status status = r.backend->connect(reader, shareMode, preferredProtocols, connection);
  if (status != SCARD_S_SUCCESS) return status;
  // A backend that reports success without a connection is taken to mean that no card is present.
  if (!connection) return SCARD_E_NO_SMARTCARD;
  *activeProtocol = connection->activeProtocol();
  *card = r.newHandle();
  r.cards.emplace(*card, std::move(connection));
  return SCARD_S_SUCCESS;
}

LONG SCardDisconnect(SCARDHANDLE card, DWORD disposition) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  const auto it = r.cards.find(card);
  if (it == r.cards.end()) return SCARD_E_INVALID_HANDLE;
  // The handle is removed afterwards and success returned, whatever the card made of the
  // disposition.
  it->second->disconnect(disposition);
  r.cards.erase(it);
  return SCARD_S_SUCCESS;
}

// The mutex is held for the whole exchange, so commands to the same or another card run one after
// the other. sendPci must name the protocol the card was connected with.
LONG SCardTransmit(SCARDHANDLE card, LPCSCARD_IO_REQUEST sendPci, LPCBYTE sendBuffer,
                   DWORD sendLength, LPSCARD_IO_REQUEST, LPBYTE recvBuffer, LPDWORD recvLength) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  const auto it = r.cards.find(card);
  if (it == r.cards.end()) return SCARD_E_INVALID_HANDLE;
  if (sendPci == nullptr || sendBuffer == nullptr || recvBuffer == nullptr ||
      recvLength == nullptr || sendPci->dwProtocol != it->second->activeProtocol()) {
    return SCARD_E_INVALID_PARAMETER;
  }
  Bytes response;
  const Status status = it->second->transmit(BytesView(sendBuffer, sendLength), response);
  if (status != SCARD_S_SUCCESS) return status;
  // The card has already run the command at this point, so callers must size the buffer for the
  // largest reply beforehand.
  if (response.size() > *recvLength) return SCARD_E_INSUFFICIENT_BUFFER;
  std::memcpy(recvBuffer, response.data(), response.size());
  *recvLength = static_cast<DWORD>(response.size());
  return SCARD_S_SUCCESS;
}

}  // extern "C"
