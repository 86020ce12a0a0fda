/* The part of the Windows API that the token plugin calls.
 *
 * On Windows this is the SDK's own headers. Elsewhere it is our own
 * declaration of the same names, types, constants and status values (with the
 * Windows numeric values), implemented by win32_api.cpp over a replaceable
 * backend (see win32_backend.hpp), so that the plugin's sources build and run
 * unchanged on Linux. Only what the plugin uses is declared here. */
#ifndef VELMORA_WIN32_API_H_
#define VELMORA_WIN32_API_H_

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
/* windows.h first: the others rely on its types. */
/* clang-format off */
#include <windows.h>
#include <wincrypt.h>
#include <ncrypt.h>
#include <winscard.h>
/* clang-format on */

/* Wide string literal in the platform's wide character type. */
#define VELMORA_WIDE(text) L##text

#else /* !_WIN32 */

#include <stddef.h>
#include <stdint.h>

/* char16_t text, since wchar_t is four bytes on Linux and an L"" literal would not match WCHAR. */
#define VELMORA_WIDE(text) u##text
#define WINAPI

typedef int BOOL;
typedef unsigned char BYTE;
typedef BYTE* PBYTE;
typedef const BYTE* LPCBYTE;
typedef BYTE* LPBYTE;
/* Fixed at 32 bits, as are LONG and UINT: a plain long has 64 bits on 64-bit Linux and would
   change structure layouts and the sign of status values. */
typedef uint32_t DWORD;
typedef DWORD* LPDWORD;
typedef DWORD* PDWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef void VOID;
typedef const void* LPCVOID;
typedef void* HWND;
/* Wide enough for a pointer. The NCrypt and smart-card handles use it, though here they hold table
   numbers and not addresses. */
typedef uintptr_t ULONG_PTR;
typedef char16_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef const WCHAR* LPCWCH;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef const char* LPCCH;
typedef BOOL* LPBOOL;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define ERROR_SUCCESS 0u
#define CP_UTF8 65001u

/* Statuses: CNG (NTE_*) and smart-card service (SCARD_*). */
typedef LONG SECURITY_STATUS;

#ifdef __cplusplus
/* Pastes a u suffix onto the literal and then converts to the signed type, so that failures test
   as negative: 0x80090016 becomes -2146893802. The argument must be a bare literal, because a name
   or an expression cannot take the suffix. */
#define VELMORA_STATUS(value) static_cast<LONG>(value##u)
/* Puts a small number into a pointer type, as the Windows headers do. Compare the result, but do
   not read through it. */
#define VELMORA_STORE_PROVIDER(value) reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(value))
#define VELMORA_DWORD(value) static_cast<DWORD>(value)
#else
#define VELMORA_STATUS(value) ((LONG)value##u)
#define VELMORA_STORE_PROVIDER(value) ((LPCSTR)(ULONG_PTR)(value))
#define VELMORA_DWORD(value) ((DWORD)(value))
#endif
#define NTE_BAD_KEYSET VELMORA_STATUS(0x80090016)
#define NTE_INVALID_PARAMETER VELMORA_STATUS(0x80090027)
#define NTE_BUFFER_TOO_SMALL VELMORA_STATUS(0x80090028)
#define NTE_NOT_SUPPORTED VELMORA_STATUS(0x80090029)
#define NTE_NOT_FOUND VELMORA_STATUS(0x80090011)
#define NTE_PROV_DLL_NOT_FOUND VELMORA_STATUS(0x8009001E)
#define NTE_DEVICE_NOT_FOUND VELMORA_STATUS(0x80090035)
#define NTE_USER_CANCELLED VELMORA_STATUS(0x80090036)
#define NTE_INVALID_HANDLE VELMORA_STATUS(0x80090026)
/* Unsigned, unlike the NTE_* values, because it is reported through GetLastError(). An NTE_*
   status stored there needs a cast to DWORD, and so does one compared with it. */
#define CRYPT_E_NOT_FOUND 0x80092004u
#define ERROR_INVALID_PARAMETER 87u
/* Property queries report a short buffer with this code, WideCharToMultiByte() with
   ERROR_INSUFFICIENT_BUFFER. */
#define ERROR_MORE_DATA 234u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_FILE_NOT_FOUND 2u
#define CRYPT_E_NO_KEY_PROPERTY 0x8009200Bu

#define SCARD_S_SUCCESS 0
#define SCARD_E_INVALID_HANDLE VELMORA_STATUS(0x80100003)
#define SCARD_E_INVALID_PARAMETER VELMORA_STATUS(0x80100004)
#define SCARD_E_NO_SMARTCARD VELMORA_STATUS(0x8010000C)
#define SCARD_E_UNKNOWN_READER VELMORA_STATUS(0x80100009)
#define SCARD_E_NO_SERVICE VELMORA_STATUS(0x8010001D)
#define SCARD_E_NO_READERS_AVAILABLE VELMORA_STATUS(0x8010002E)
#define SCARD_E_INSUFFICIENT_BUFFER VELMORA_STATUS(0x80100008)
#define SCARD_E_SHARING_VIOLATION VELMORA_STATUS(0x8010000B)
#define SCARD_W_REMOVED_CARD VELMORA_STATUS(0x80100069)
#define SCARD_W_WRONG_CHV VELMORA_STATUS(0x8010006B)
#define SCARD_W_CHV_BLOCKED VELMORA_STATUS(0x8010006C)
#define SCARD_W_CANCELLED_BY_USER VELMORA_STATUS(0x8010006E)

/* CNG key storage. */
typedef ULONG_PTR NCRYPT_HANDLE;
/* These are all the same integer type, so the compiler does not notice a provider passed as a key;
   the table lookup does, and returns NTE_INVALID_HANDLE. */
typedef ULONG_PTR NCRYPT_PROV_HANDLE;
typedef ULONG_PTR NCRYPT_KEY_HANDLE;

#define MS_SMART_CARD_KEY_STORAGE_PROVIDER u"Microsoft Smart Card Key Storage Provider"
#define MS_KEY_STORAGE_PROVIDER u"Microsoft Software Key Storage Provider"
/* Property and algorithm names are compared by content and exactly, case included, so a caller may
   use its own copy of the text. */
#define NCRYPT_READER_PROPERTY u"SmartCardReader"
#define NCRYPT_WINDOW_HANDLE_PROPERTY u"HWND Handle"
#define NCRYPT_ALGORITHM_GROUP_PROPERTY u"Algorithm Group"
#define NCRYPT_RSA_ALGORITHM_GROUP u"RSA"
#define NCRYPT_ECDSA_ALGORITHM_GROUP u"ECDSA"
#define BCRYPT_SHA256_ALGORITHM u"SHA256"
#define BCRYPT_PAD_PKCS1 0x00000002u

typedef struct _BCRYPT_PKCS1_PADDING_INFO {
  /* Names the hash whose digest is being signed, such as BCRYPT_SHA256_ALGORITHM. An RSA signature
     is refused when it is null. */
  LPCWSTR pszAlgId;
} BCRYPT_PKCS1_PADDING_INFO;

/* CryptoAPI certificates. */
typedef ULONG_PTR HCRYPTPROV;
typedef ULONG_PTR HCRYPTPROV_LEGACY;
/* Holds an NCRYPT_KEY_HANDLE here, so it is released with NCryptFreeObject(). */
typedef ULONG_PTR HCRYPTPROV_OR_NCRYPT_KEY_HANDLE;
typedef void* HCERTSTORE;

/* Does not own its bytes. A blob inside a CERT_INFO is readable only as long as the context it
   came from. */
typedef struct _CRYPTOAPI_BLOB {
  DWORD cbData;
  BYTE* pbData;
} CRYPT_INTEGER_BLOB, CERT_NAME_BLOB, CRYPT_DATA_BLOB, CRYPT_HASH_BLOB;

/* Join the halves as high * 4294967296 + low before comparing or computing with times. */
typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME;

/* The certificate information that the plugin reads; the encoded certificate
 * holds the rest. */
typedef struct _CERT_INFO {
  /* Counted from zero: 2 means X.509 v3. */
  DWORD dwVersion;
  CRYPT_INTEGER_BLOB SerialNumber; /* least significant byte first */
  /* The DER encoding of the whole name, as is Subject; CertGetNameStringW() gives the readable
     form. */
  CERT_NAME_BLOB Issuer;
  FILETIME NotBefore;
  FILETIME NotAfter;
  CERT_NAME_BLOB Subject;
} CERT_INFO, *PCERT_INFO;

/* Known by its address, so a copy of the structure is not accepted in later calls. Each context is
   released once, either with CertFreeCertificateContext() or by passing it as `previous` to an
   enumerate or find call. */
typedef struct _CERT_CONTEXT {
  DWORD dwCertEncodingType;
  BYTE* pbCertEncoded;
  DWORD cbCertEncoded;
  PCERT_INFO pCertInfo;
  HCERTSTORE hCertStore;
} CERT_CONTEXT;
typedef const CERT_CONTEXT* PCCERT_CONTEXT;

typedef struct _CRYPT_KEY_PROV_PARAM {
  DWORD dwParam;
  BYTE* pbData;
  DWORD cbData;
  DWORD dwFlags;
} CRYPT_KEY_PROV_PARAM;

/* The two strings lie in the same buffer right behind the structure. Copying the structure alone
   leaves its pointers aimed at the first buffer, which must then stay alive. */
typedef struct _CRYPT_KEY_PROV_INFO {
  LPWSTR pwszContainerName;
  LPWSTR pwszProvName;
  DWORD dwProvType;
  DWORD dwFlags;
  DWORD cProvParam;
  CRYPT_KEY_PROV_PARAM* rgProvParam;
  /* CERT_NCRYPT_KEY_SPEC marks a CNG key, to be used with the NCrypt functions. */
  DWORD dwKeySpec;
} CRYPT_KEY_PROV_INFO;

#define X509_ASN_ENCODING 0x00000001u
#define PKCS_7_ASN_ENCODING 0x00010000u
#define CERT_STORE_PROV_SYSTEM_W VELMORA_STORE_PROVIDER(10)
#define CERT_SYSTEM_STORE_CURRENT_USER 0x00010000u
#define CERT_STORE_OPEN_EXISTING_FLAG 0x00004000u
#define CERT_KEY_PROV_INFO_PROP_ID 2u
#define CERT_KEY_IDENTIFIER_PROP_ID 20u
#define CERT_NAME_SIMPLE_DISPLAY_TYPE 4u
#define CERT_NAME_ISSUER_FLAG 0x1u
#define CERT_FIND_KEY_IDENTIFIER 0x000F0000u
/* Bits of the first key-usage byte; a certificate that allows both this and digital signatures
   reads 0xC0. */
#define CERT_NON_REPUDIATION_KEY_USAGE 0x40u
#define CERT_DIGITAL_SIGNATURE_KEY_USAGE 0x80u
#define CRYPT_ACQUIRE_SILENT_FLAG 0x00000040u
#define CRYPT_ACQUIRE_ONLY_NCRYPT_KEY_FLAG 0x00040000u
#define CERT_NCRYPT_KEY_SPEC 0xFFFFFFFFu

/* Smart-card service. */
typedef ULONG_PTR SCARDCONTEXT;
typedef SCARDCONTEXT* LPSCARDCONTEXT;
typedef ULONG_PTR SCARDHANDLE;
typedef SCARDHANDLE* LPSCARDHANDLE;

typedef struct _SCARD_IO_REQUEST {
  DWORD dwProtocol;
  DWORD cbPciLength;
} SCARD_IO_REQUEST, *LPSCARD_IO_REQUEST;
typedef const SCARD_IO_REQUEST* LPCSCARD_IO_REQUEST;

#define SCARD_SCOPE_USER 0u
#define SCARD_SHARE_EXCLUSIVE 1u
#define SCARD_SHARE_SHARED 2u
/* One bit per protocol, so both can be offered to SCardConnectW() as 0x3. SCardTransmit() then
   needs the request structure of the protocol reported as active. */
#define SCARD_PROTOCOL_T0 0x1u
#define SCARD_PROTOCOL_T1 0x2u
#define SCARD_LEAVE_CARD 0u
#define SCARD_RESET_CARD 1u
#define SCARD_UNPOWER_CARD 2u
/* Goes into *readersSize for SCardListReadersW(), and `readers` is then the address of an LPWSTR
   cast to LPWSTR. The list it receives is released with SCardFreeMemory(). */
#define SCARD_AUTOALLOCATE VELMORA_DWORD(-1)

/* pcsc-lite exports the smart-card API's names with types of its own. A
 * PKCS#11 module that links it must never bind to ours instead, so on this
 * system ours carry a prefix; the plugin's source is the same on both. */
#define g_rgSCardT0Pci velmora_g_rgSCardT0Pci
#define g_rgSCardT1Pci velmora_g_rgSCardT1Pci
/* The renaming works by macro, so each name must be defined before its declaration below; the
   definitions in win32_api.cpp pick up the prefix by including this header. */
#define SCardEstablishContext velmora_SCardEstablishContext
#define SCardReleaseContext velmora_SCardReleaseContext
#define SCardListReadersW velmora_SCardListReadersW
#define SCardFreeMemory velmora_SCardFreeMemory
#define SCardConnectW velmora_SCardConnectW
#define SCardDisconnect velmora_SCardDisconnect
#define SCardTransmit velmora_SCardTransmit

#ifdef __cplusplus
extern "C" {
#endif

extern const SCARD_IO_REQUEST g_rgSCardT0Pci;
extern const SCARD_IO_REQUEST g_rgSCardT1Pci;
#define SCARD_PCI_T0 (&g_rgSCardT0Pci)
#define SCARD_PCI_T1 (&g_rgSCardT1Pci)

DWORD GetLastError(void);
void SetLastError(DWORD error);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wide, int wideLength, LPSTR multi,
                        int multiLength, LPCCH defaultChar, LPBOOL usedDefaultChar);

SECURITY_STATUS NCryptOpenStorageProvider(NCRYPT_PROV_HANDLE* provider, LPCWSTR providerName,
                                          DWORD flags);
SECURITY_STATUS NCryptFreeObject(NCRYPT_HANDLE object);
SECURITY_STATUS NCryptGetProperty(NCRYPT_HANDLE object, LPCWSTR property, PBYTE output,
                                  DWORD outputSize, DWORD* result, DWORD flags);
SECURITY_STATUS NCryptSetProperty(NCRYPT_HANDLE object, LPCWSTR property, PBYTE input,
                                  DWORD inputSize, DWORD flags);
/* Usually called twice with the same key, hash and padding: first with a null signature to get the
   size, then with a buffer of that size. */
SECURITY_STATUS NCryptSignHash(NCRYPT_KEY_HANDLE key, VOID* paddingInfo, PBYTE hash, DWORD hashSize,
                               PBYTE signature, DWORD signatureSize, DWORD* result, DWORD flags);

HCERTSTORE CertOpenStore(LPCSTR storeProvider, DWORD encodingType, HCRYPTPROV_LEGACY cryptProv,
                         DWORD flags, const void* para);
BOOL CertCloseStore(HCERTSTORE store, DWORD flags);
/* Start with a null `previous` and pass each result to the next call, which frees it. Free a
   context by hand only when leaving the loop early; doing so and then passing it on makes the next
   call fail. */
PCCERT_CONTEXT CertEnumCertificatesInStore(HCERTSTORE store, PCCERT_CONTEXT previous);
PCCERT_CONTEXT CertFindCertificateInStore(HCERTSTORE store, DWORD encodingType, DWORD findFlags,
                                          DWORD findType, const void* findPara,
                                          PCCERT_CONTEXT previous);
BOOL CertFreeCertificateContext(PCCERT_CONTEXT context);
BOOL CertGetIntendedKeyUsage(DWORD encodingType, PCERT_INFO info, BYTE* keyUsage,
                             DWORD keyUsageSize);
BOOL CertGetCertificateContextProperty(PCCERT_CONTEXT context, DWORD propId, void* data,
                                       DWORD* dataSize);
/* Counts in nameSize and in the result are WCHAR units with the terminator, not bytes. */
DWORD CertGetNameStringW(PCCERT_CONTEXT context, DWORD type, DWORD flags, void* typePara,
                         LPWSTR name, DWORD nameSize);
/* Requires CRYPT_ACQUIRE_ONLY_NCRYPT_KEY_FLAG. The key handle stays usable after the certificate
   context is freed. */
BOOL CryptAcquireCertificatePrivateKey(PCCERT_CONTEXT certificate, DWORD flags, void* parameters,
                                       HCRYPTPROV_OR_NCRYPT_KEY_HANDLE* key, DWORD* keySpec,
                                       BOOL* callerMustFree);
/* Only CNG keys exist here, so no legacy provider handle is ever handed out:
 * releasing one fails with ERROR_INVALID_PARAMETER. */
BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags);

LONG SCardEstablishContext(DWORD scope, LPCVOID reserved1, LPCVOID reserved2,
                           LPSCARDCONTEXT context);
LONG SCardReleaseContext(SCARDCONTEXT context);
/* *readersSize counts WCHAR units, not bytes, and must be set before each call that passes a
   buffer. */
LONG SCardListReadersW(SCARDCONTEXT context, LPCWSTR groups, LPWSTR readers, LPDWORD readersSize);
LONG SCardFreeMemory(SCARDCONTEXT context, LPCVOID memory);
LONG SCardConnectW(SCARDCONTEXT context, LPCWSTR reader, DWORD shareMode, DWORD preferredProtocols,
                   LPSCARDHANDLE card, LPDWORD activeProtocol);
LONG SCardDisconnect(SCARDHANDLE card, DWORD disposition);
/* *recvLength is the buffer's capacity on entry and the reply's length on success, so reset it
   before each command. */
LONG SCardTransmit(SCARDHANDLE card, LPCSCARD_IO_REQUEST sendPci, LPCBYTE sendBuffer,
                   DWORD sendLength, LPSCARD_IO_REQUEST recvPci, LPBYTE recvBuffer,
                   LPDWORD recvLength);

#ifdef __cplusplus
}
#endif

#endif /* _WIN32 */

#endif /* VELMORA_WIN32_API_H_ */
