/*
 * Issues X.509 certificates with OpenSSL and signs digests with their keys. issueCertificate turns
 * a request into an unsigned certificate step by step, adds the extensions through the two
 * extension helpers, signs it last and wraps it with its key in an IssuedCertificate, which can
 * then be passed back in as the issuer of the next one. OpenSSL objects are held in owning
 * handles, and failures reported through checkOpenSsl become exceptions, so a half-built
 * certificate is released on the way out.
 */
#include "testing/pki_generator.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <ctime>
#include <stdexcept>

namespace velmora::testing {
namespace {

// The pointer leads into the BIO's own buffer, which has no terminating zero, so the text is
// copied by length while the BIO still lives.
std::string bioText(BIO* bio) {
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(length));
}

void addName(X509_NAME* name, const NameEntry& entry, bool bmp) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(entry.value.data());
  if (bmp) {
    // Convert UTF-8 to a BMPString value explicitly: X509_NAME would otherwise
    // pick the narrowest type the text fits.
    ASN1_STRING* value = nullptr;
    // The return value is the string type that was chosen, not 1, hence the test for a positive
    // number. The mask allows BMPString alone.
    checkOpenSsl(ASN1_mbstring_copy(&value, bytes, static_cast<int>(entry.value.size()),
                                    MBSTRING_UTF8, B_ASN1_BMPSTRING) > 0,
                 "BMPString conversion");
    UniqueHandle<ASN1_STRING> owned(value);
    // The 0 lets both short names such as "CN" and dotted numbers through.
    UniqueHandle<ASN1_OBJECT> object(OBJ_txt2obj(entry.type.c_str(), 0));
    checkOpenSsl(object != nullptr, "name attribute type");
    // The -1 and 0 append the entry as a new component of its own, so the name keeps the order of
    // the request.
    checkOpenSsl(X509_NAME_add_entry_by_OBJ(name, object.get(), V_ASN1_BMPSTRING,
                                            ASN1_STRING_get0_data(owned.get()),
                                            ASN1_STRING_length(owned.get()), -1, 0) == 1,
                 "add BMPString name entry");
    return;
  }
  checkOpenSsl(X509_NAME_add_entry_by_txt(name, entry.type.c_str(), MBSTRING_UTF8, bytes,
                                          static_cast<int>(entry.value.size()), -1, 0) == 1,
               "add name entry");
}

// An empty value means the extension is left out, which lets callers pass optional request fields
// without testing them. X509_add_ext stores a copy, so the handle still frees its own extension.
void addConfExtension(X509* cert, X509V3_CTX* ctx, int nid, const std::string& value) {
  if (value.empty()) return;
  UniqueHandle<X509_EXTENSION> extension(X509V3_EXT_conf_nid(nullptr, ctx, nid, value.c_str()));
  checkOpenSsl(extension != nullptr, OBJ_nid2sn(nid));
  checkOpenSsl(X509_add_ext(cert, extension.get(), -1) == 1, "add extension");
}

void addRawExtension(X509* cert, const RawExtension& raw) {
  // The 1 accepts only the dotted number form of an OID, not a name.
  UniqueHandle<ASN1_OBJECT> object(OBJ_txt2obj(raw.oid.c_str(), 1));
  checkOpenSsl(object != nullptr, "raw extension OID");
  UniqueHandle<ASN1_STRING> value(ASN1_OCTET_STRING_new());
  // The bytes go into the OCTET STRING as they are, with no parsing, so a test can give an
  // extension malformed content.
  checkOpenSsl(
      ASN1_OCTET_STRING_set(value.get(), raw.value.data(), static_cast<int>(raw.value.size())) == 1,
      "raw extension value");
  UniqueHandle<X509_EXTENSION> extension(
      X509_EXTENSION_create_by_OBJ(nullptr, object.get(), raw.critical ? 1 : 0, value.get()));
  checkOpenSsl(extension != nullptr, "raw extension");
  checkOpenSsl(X509_add_ext(cert, extension.get(), -1) == 1, "add raw extension");
}

}  // namespace

void checkOpenSsl(bool ok, const char* what) {
  if (ok) return;
  std::string detail;
  // Taking the errors off the queue one by one puts the oldest first in the message and leaves
  // none behind to show up in a later failure.
  while (const unsigned long code = ERR_get_error()) {
    char text[256];
    ERR_error_string_n(code, text, sizeof(text));
    detail += std::string(" ") + text;
  }
  throw std::runtime_error(std::string("OpenSSL failed: ") + what + detail);
}

// The DER is encoded once here, so the certificate must already be signed; changing it later
// through x509() would not change der().
IssuedCertificate::IssuedCertificate(UniqueHandle<X509> certificate, UniqueHandle<EVP_PKEY> key)
    : certificate_(std::move(certificate)), key_(std::move(key)) {
  unsigned char* der = nullptr;
  // With a null pointer i2d_X509 allocates the buffer itself, which is why it is released with
  // OPENSSL_free after the copy.
  const int length = i2d_X509(certificate_.get(), &der);
  checkOpenSsl(length > 0, "certificate encoding");
  der_.assign(der, der + length);
  OPENSSL_free(der);
}

std::string IssuedCertificate::pem() const {
  UniqueHandle<BIO> bio(BIO_new(BIO_s_mem()));
  checkOpenSsl(PEM_write_bio_X509(bio.get(), certificate_.get()) == 1, "certificate PEM");
  return bioText(bio.get());
}

std::string IssuedCertificate::keyPem() const {
  UniqueHandle<BIO> bio(BIO_new(BIO_s_mem()));
  checkOpenSsl(
      PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
      "key PEM");
  return bioText(bio.get());
}

Bytes IssuedCertificate::serial() const {
  const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate_.get());
  UniqueHandle<BIGNUM> number(ASN1_INTEGER_to_BN(serial, nullptr));
  Bytes out(static_cast<std::size_t>(BN_num_bytes(number.get())));
  BN_bn2bin(number.get(), out.data());
  // A serial of zero has no magnitude bytes in OpenSSL; it is given as one zero byte so that the
  // result is never empty.
  if (out.empty()) out.push_back(0);
  return out;
}

UniqueHandle<EVP_PKEY> generateRsaKey(int bits) {
  UniqueHandle<EVP_PKEY> key(EVP_RSA_gen(static_cast<unsigned int>(bits)));
  checkOpenSsl(key != nullptr, "RSA key generation");
  return key;
}

IssuedCertificate issueCertificate(const CertificateRequest& request,
                                   const IssuedCertificate* issuer, UniqueHandle<EVP_PKEY> key) {
  if (!key) key = generateRsaKey();
  UniqueHandle<X509> cert(X509_new());
  checkOpenSsl(cert != nullptr, "X509_new");
  checkOpenSsl(
      X509_set_version(cert.get(), request.version == 1 ? X509_VERSION_1 : X509_VERSION_3) == 1,
      "version");

  Bytes serial = request.serial;
  if (serial.empty()) {
    serial.resize(16);
    checkOpenSsl(RAND_bytes(serial.data(), static_cast<int>(serial.size())) == 1, "serial");
    // Clearing the top bit keeps DER from adding a leading zero byte, and setting the next one
    // keeps the first byte from being zero. A random 0x9A becomes 0x1A and then 0x5A.
    serial[0] &= 0x7F;
    serial[0] |= 0x40;  // sixteen significant bytes, positive
  }
  UniqueHandle<BIGNUM> serialNumber(
      BN_bin2bn(serial.data(), static_cast<int>(serial.size()), nullptr));
  UniqueHandle<ASN1_STRING> serialInteger(BN_to_ASN1_INTEGER(serialNumber.get(), nullptr));
  checkOpenSsl(X509_set_serialNumber(cert.get(), serialInteger.get()) == 1, "serial number");

  // The offset counts from now, and the default of -3600 starts validity an hour ago. The end
  // below adds validFor to that start, so by default it lies 365 days less one hour ahead.
  checkOpenSsl(
      X509_gmtime_adj(X509_getm_notBefore(cert.get()), request.validFrom.count()) != nullptr,
      "notBefore");
  if (request.notAfter) {
    const std::time_t notAfter = std::chrono::system_clock::to_time_t(*request.notAfter);
    checkOpenSsl(ASN1_TIME_set(X509_getm_notAfter(cert.get()), notAfter) != nullptr, "notAfter");
  } else {
    checkOpenSsl(X509_gmtime_adj(X509_getm_notAfter(cert.get()),
                                 (request.validFrom + request.validFor).count()) != nullptr,
                 "notAfter");
  }

  UniqueHandle<X509_NAME> subject(X509_NAME_new());
  for (const NameEntry& entry : request.subject) {
    addName(subject.get(), entry, request.bmpStringNames);
  }
  checkOpenSsl(X509_set_subject_name(cert.get(), subject.get()) == 1, "subject");
  // Without an issuer the certificate names itself, and further down it is also signed with its
  // own key.
  checkOpenSsl(X509_set_issuer_name(
                   cert.get(), issuer ? X509_get_subject_name(issuer->x509()) : subject.get()) == 1,
               "issuer");
  // The key must be in place before the extensions, because the "hash" subject key identifier is
  // computed from it.
  checkOpenSsl(X509_set_pubkey(cert.get(), key.get()) == 1, "public key");

  if (request.version != 1) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context tells OpenSSL which certificates to take key identifiers from; a self-signed one
    // is its own issuer.
    X509V3_set_ctx(&ctx, issuer ? issuer->x509() : cert.get(), cert.get(), nullptr, nullptr, 0);
    addConfExtension(cert.get(), &ctx, NID_basic_constraints,
                     request.isCa ? "critical,CA:TRUE" : "critical,CA:FALSE");
    // An explicit usage wins, a CA otherwise gets the usual signing usages, and any other
    // certificate gets an empty value and so no key usage extension.
    addConfExtension(cert.get(), &ctx, NID_key_usage,
                     !request.keyUsage.empty() ? request.keyUsage
                     : request.isCa            ? "critical,keyCertSign,cRLSign"
                                               : "");
    addConfExtension(cert.get(), &ctx, NID_ext_key_usage, request.extendedKeyUsage);
    addConfExtension(cert.get(), &ctx, NID_subject_key_identifier, "hash");
    // "always" makes this fail when the issuer has no subject key identifier, as with an issuer
    // made as version 1.
    if (issuer) addConfExtension(cert.get(), &ctx, NID_authority_key_identifier, "keyid:always");
    std::string aia;
    for (const auto& [method, url] : request.authorityInfoAccess) {
      // Two entries become "OCSP;URI:first,caIssuers;URI:second", in the order of the request.
      aia += (aia.empty() ? "" : ",") + method + ";URI:" + url;
    }
    // The prefix is added only to a list with entries; alone it would make the value non-empty and
    // defeat the skip in addConfExtension.
    if (!aia.empty() && request.authorityInfoAccessCritical) aia = "critical," + aia;
    addConfExtension(cert.get(), &ctx, NID_info_access, aia);
    std::string crl;
    for (const std::string& uri : request.crlDistributionUris) {
      crl += (crl.empty() ? "" : ",") + std::string("URI:") + uri;
    }
    addConfExtension(cert.get(), &ctx, NID_crl_distribution_points, crl);
    // These are appended after the others and do not replace an extension of the same OID already
    // added.
    for (const RawExtension& raw : request.extraExtensions) addRawExtension(cert.get(), raw);
  }

  EVP_PKEY* signingKey = issuer ? issuer->key() : key.get();
  // Signing comes last because the signature covers everything set above. X509_sign returns the
  // signature's length, so success is any positive number.
  checkOpenSsl(X509_sign(cert.get(), signingKey, EVP_sha256()) > 0, "certificate signature");
  return IssuedCertificate(std::move(cert), std::move(key));
}

Bytes signDigest(EVP_PKEY* key, BytesView sha256Digest) {
  UniqueHandle<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(key, nullptr));
  // Naming SHA-256 here does not hash the input; it selects the DigestInfo prefix and makes
  // OpenSSL expect 32 bytes.
  checkOpenSsl(ctx && EVP_PKEY_sign_init(ctx.get()) == 1 &&
                   EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) == 1 &&
                   EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1,
               "signing context");
  std::size_t length = 0;
  // The first call, with no buffer, only asks for the largest possible size; the second writes the
  // signature and sets the true length.
  checkOpenSsl(
      EVP_PKEY_sign(ctx.get(), nullptr, &length, sha256Digest.data(), sha256Digest.size()) == 1,
      "signature size");
  Bytes signature(length);
  checkOpenSsl(EVP_PKEY_sign(ctx.get(), signature.data(), &length, sha256Digest.data(),
                             sha256Digest.size()) == 1,
               "signature");
  signature.resize(length);
  return signature;
}

IssuedCertificate loadIssuedCertificate(const std::string& certificatePem,
                                        const std::string& keyPem) {
  // The BIO reads straight from the string without a copy, so the string must live until the parse
  // is done.
  UniqueHandle<BIO> certBio(
      BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size())));
  UniqueHandle<X509> cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
  checkOpenSsl(cert != nullptr, "read certificate PEM");
  UniqueHandle<BIO> keyBio(BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size())));
  UniqueHandle<EVP_PKEY> key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
  checkOpenSsl(key != nullptr, "read key PEM");
  return IssuedCertificate(std::move(cert), std::move(key));
}

}  // namespace velmora::testing
