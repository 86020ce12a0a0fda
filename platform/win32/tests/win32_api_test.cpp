// The rules of our Windows API form that the plugin relies on: size queries,
// contexts freed by the next enumeration call, multi-strings allocated by the
// smart-card service, and UTF-16 conversion.
#include "win32_api.h"

#include "scripted_token.hpp"
#include "testing/pki_generator.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora::win32 {
namespace {

// Calls twice, first without a buffer to learn the size and then with one of exactly that size,
// and expects both calls to agree. A length of -1 needs terminated text; other lengths count
// UTF-16 units, not characters.
std::string toUtf8(std::u16string_view text, int length) {
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  EXPECT_EQ(
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), size, nullptr, nullptr),
      size);
  return out;
}

TEST(Win32Api, WideCharToMultiByteConvertsUtf16) {
  // The terminator is counted when the length is -1.
  EXPECT_EQ(toUtf8(u"Ana", -1), std::string("Ana", 4));
  // Six UTF-16 units become twelve bytes, as each of these Cyrillic letters takes two in UTF-8.
  EXPECT_EQ(toUtf8(u"Љубица", 6), "Љубица");
  EXPECT_EQ(toUtf8(u"\U0001F512", 2), "\xF0\x9F\x94\x92");                    // surrogate pair
  // The unpaired unit becomes U+FFFD (EF BF BD), and the x after it must survive.
  EXPECT_EQ(toUtf8(std::u16string_view(u"\xD800x", 2), 2), "\xEF\xBF\xBDx");  // lone surrogate
  char small[2];
  // With the terminator the text needs four bytes, so two are too few and the call gives 0 instead
  // of a cut-off string.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"Ana", -1, small, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

class Win32StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { setBackend(token_); }
  void TearDown() override {
    // Checked while the scripted backend is still set: a test that forgets to release a store,
    // context or list fails here.
    EXPECT_EQ(openHandleCount(), 0u);
    setBackend(nullptr);
  }
  std::shared_ptr<ScriptedToken> token_ = std::make_shared<ScriptedToken>();
};

TEST_F(Win32StoreTest, EnumerationFreesThePreviousContextAndStoreDataOutlivesTheStore) {
  testing::CertificateRequest request;
  request.subject = {{"CN", "First"}};
  const auto first = testing::issueCertificate(request, nullptr);
  request.subject = {{"O", "Second Org"}};
  request.serial = {0x01, 0x02};
  const auto second = testing::issueCertificate(request, nullptr);
  token_->addCertificate(first.der(), first.key());
  token_->addCertificate(second.der(), second.key());
  // The header announces three content bytes, but two follow.
  token_->addCertificate(Bytes{0x30, 0x03, 0x02, 0x01}, nullptr);  // does not parse: not shown

  HCERTSTORE store =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                    CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_OPEN_EXISTING_FLAG, u"MY");
  ASSERT_NE(store, nullptr);
  std::vector<std::u16string> names;
  PCCERT_CONTEXT kept = nullptr;
  // Passing c back releases it, so the loop has no free call of its own and ends with no context
  // held.
  for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(store, nullptr); c != nullptr;
       c = CertEnumCertificatesInStore(store, c)) {
    WCHAR name[64];
    const DWORD length = CertGetNameStringW(c, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 64);
    EXPECT_EQ(CertGetNameStringW(c, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0), length);
    // The returned length counts the terminator, which must not become part of the name.
    names.emplace_back(name, length - 1);
    // Still two on the second pass, which shows that the first context was released by the
    // enumeration.
    EXPECT_EQ(openHandleCount(), 2u);  // the store and the current context
    if (kept == nullptr) {
      kept = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_KEY_IDENTIFIER,
                                        nullptr, nullptr);
      EXPECT_EQ(kept, nullptr);  // no search value
    }
  }
  // The end of the store and a failure both give a null context; the error code tells them apart.
  EXPECT_EQ(GetLastError(), CRYPT_E_NOT_FOUND);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"First", u"Second Org"}));

  // Serial as CERT_INFO holds it: least significant byte first.
  BYTE keyId[64];
  DWORD keyIdSize = 0;
  PCCERT_CONTEXT c = CertEnumCertificatesInStore(store, nullptr);
  // Moves on to the second certificate, whose two-byte serial can show the byte order: issued as
  // 01 02, it is held as 02 01.
  c = CertEnumCertificatesInStore(store, c);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->pCertInfo->SerialNumber.cbData, 2u);
  EXPECT_EQ(c->pCertInfo->SerialNumber.pbData[0], 0x02);
  ASSERT_TRUE(
      CertGetCertificateContextProperty(c, CERT_KEY_IDENTIFIER_PROP_ID, nullptr, &keyIdSize));
  // A separate variable, because the call may write to the size it is given and keyIdSize is
  // needed again below.
  DWORD tooSmall = keyIdSize - 1;
  EXPECT_FALSE(CertGetCertificateContextProperty(c, CERT_KEY_IDENTIFIER_PROP_ID, keyId, &tooSmall));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  ASSERT_TRUE(CertGetCertificateContextProperty(c, CERT_KEY_IDENTIFIER_PROP_ID, keyId, &keyIdSize));
  // The blob points at keyId rather than holding a copy, so the buffer must stay unchanged during
  // the search.
  CRYPT_HASH_BLOB wanted{keyIdSize, keyId};
  PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0,
                                                    CERT_FIND_KEY_IDENTIFIER, &wanted, nullptr);
  ASSERT_NE(found, nullptr);
  // Closed while found and c are still held; both must then be freed one by one, or the count in
  // TearDown is not zero.
  EXPECT_TRUE(CertCloseStore(store, 0));
  EXPECT_EQ(found->cbCertEncoded, second.der().size());  // still readable after the close
  CertFreeCertificateContext(found);
  CertFreeCertificateContext(c);
}

TEST_F(Win32StoreTest, ReaderListIsAMultiStringAllocatedByTheService) {
  token_->addReader(u"Reader A", false);
  token_->addReader(u"Reader B", true);
  SCARDCONTEXT context = 0;
  ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context), SCARD_S_SUCCESS);
  LPWSTR readers = nullptr;
  // With this value the call allocates the list itself and stores its address through the string
  // parameter, which is why the address of readers is cast.
  DWORD length = SCARD_AUTOALLOCATE;
  ASSERT_EQ(SCardListReadersW(context, nullptr, reinterpret_cast<LPWSTR>(&readers), &length),
            SCARD_S_SUCCESS);
  // Two names of eight units, a terminator after each and one more to end the list: 8 + 1 + 8 + 1
  // + 1 = 19.
  EXPECT_EQ(std::u16string(readers, length), std::u16string(u"Reader A\0Reader B\0\0", 19));
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  // The refused connection hands out no card handle, so there is nothing to disconnect.
  EXPECT_EQ(SCardConnectW(context, u"Reader A", SCARD_SHARE_SHARED,
                          SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol),
            SCARD_E_NO_SMARTCARD);
  // The list belongs to the service and goes back to it while the context is still valid.
  EXPECT_EQ(SCardFreeMemory(context, readers), SCARD_S_SUCCESS);
  EXPECT_EQ(SCardReleaseContext(context), SCARD_S_SUCCESS);
}

}  // namespace
}  // namespace velmora::win32
