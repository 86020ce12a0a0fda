/*
 * Builds a certificate record from DER bytes alone, using OpenSSL to read the fields and deriving
 * the key identifier from the public key. Bytes that do not parse, or a date that cannot be read,
 * end in std::invalid_argument, whereas a missing common name just leaves an empty string.
 */
#include "models/qes_certificate_from_der.hpp"

#include "handles/openssl_handles.hpp"

#include <ctime>
#include <stdexcept>

namespace velmora::sigcard {
namespace {

// Takes the first entry of the given kind when a name holds several. OpenSSL allocates the UTF-8
// buffer, so it is freed once copied.
std::string nameEntry(X509_NAME* name, int nid) {
  const int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return "";
  ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, value);
  if (length < 0) return "";
  std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
  OPENSSL_free(utf8);
  return text;
}

std::chrono::system_clock::time_point timeOf(const ASN1_TIME* time) {
  std::tm tm{};
  if (ASN1_TIME_to_tm(time, &tm) != 1) throw std::invalid_argument("Unreadable certificate date");
  // Certificate times are in UTC, hence timegm; mktime would shift them by the local time zone.
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

}  // namespace

QesCertificate qesCertificateFromDer(const Bytes& der) {
  // d2i_X509 advances the pointer it is given, so it gets a copy.
  const unsigned char* cursor = der.data();
  UniqueHandle<X509> cert(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  if (!cert) throw std::invalid_argument("Not a DER X.509 certificate");
  UniqueHandle<BIGNUM> serial(ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert.get()), nullptr));
  // BN_num_bytes is 0 for the number zero, so a serial of 0 becomes an empty array.
  Bytes serialBytes(static_cast<std::size_t>(BN_num_bytes(serial.get())));
  BN_bn2bin(serial.get(), serialBytes.data());
  unsigned char keyId[SHA_DIGEST_LENGTH];
  unsigned int keyIdLength = 0;
  X509_pubkey_digest(cert.get(), EVP_sha1(), keyId, &keyIdLength);
  std::string subject = nameEntry(X509_get_subject_name(cert.get()), NID_commonName);
  return QesCertificate({.keyId = Bytes(keyId, keyId + keyIdLength),
                         .subjectCN = subject,
                         .issuerCN = nameEntry(X509_get_issuer_name(cert.get()), NID_commonName),
                         .serialNumber = serialBytes,
                         .notBefore = timeOf(X509_get0_notBefore(cert.get())),
                         .notAfter = timeOf(X509_get0_notAfter(cert.get())),
                         .derData = der});
}

}  // namespace velmora::sigcard
