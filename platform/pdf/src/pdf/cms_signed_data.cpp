/*
 * Builds, as DER, what is signed and then the finished detached CMS signature.
 * buildSignedAttributes comes first: it binds the content's digest and the signer's certificate
 * into a SET, whose encoding is the input to the signing key. buildSignedData then takes that same
 * SET and the resulting signature value and wraps them with the certificates. Both read the issuer
 * and serial number through identityOf, so they must be given the same signer certificate.
 */
#include "pdf/cms_signed_data.hpp"

#include "asn1/der.hpp"
#include "handles/openssl_handles.hpp"
#include "pdf/pdf_errors.hpp"

#include <algorithm>

namespace velmora::pdf {
namespace {

constexpr const char* kOidData = "1.2.840.113549.1.7.1";
constexpr const char* kOidSignedData = "1.2.840.113549.1.7.2";
constexpr const char* kOidContentType = "1.2.840.113549.1.9.3";
constexpr const char* kOidMessageDigest = "1.2.840.113549.1.9.4";
constexpr const char* kOidSigningCertificateV2 = "1.2.840.113549.1.9.16.2.47";
constexpr const char* kOidSha256 = "2.16.840.1.101.3.4.2.1";
constexpr const char* kOidSha256WithRsa = "1.2.840.113549.1.1.11";
constexpr const char* kOidEcdsaWithSha256 = "1.2.840.10045.4.3.2";

// Both byte strings are complete DER elements with tag and length, so callers put them into a
// SEQUENCE without encoding them again.
struct SignerIdentity {
  Bytes issuerName;  // DER Name
  Bytes serial;      // DER INTEGER
  bool ecKey = false;
};

SignerIdentity identityOf(BytesView certificateDer) {
  // d2i_X509 moves the pointer it is given past what it has read, so it gets a separate one.
  const unsigned char* cursor = certificateDer.data();
  UniqueHandle<X509> cert(d2i_X509(nullptr, &cursor, static_cast<long>(certificateDer.size())));
  if (!cert) throw PdfError("The signer's certificate is not a DER X.509 certificate");
  SignerIdentity identity;
  unsigned char* der = nullptr;
  int length = i2d_X509_NAME(X509_get_issuer_name(cert.get()), &der);
  if (length <= 0) throw PdfError("Cannot encode the certificate's issuer");
  identity.issuerName.assign(der, der + length);
  OPENSSL_free(der);
  // With a null pointer, i2d allocates the buffer itself. Left pointing at the freed buffer, the
  // next call would write into it.
  der = nullptr;
  length = i2d_ASN1_INTEGER(X509_get0_serialNumber(cert.get()), &der);
  if (length <= 0) throw PdfError("Cannot encode the certificate's serial number");
  identity.serial.assign(der, der + length);
  OPENSSL_free(der);
  const EVP_PKEY* key = X509_get0_pubkey(cert.get());
  identity.ecKey = key != nullptr && EVP_PKEY_base_id(key) == EVP_PKEY_EC;
  return identity;
}

Bytes sha256(BytesView data) {
  Bytes digest(32);
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    throw PdfError("SHA-256 failed");
  }
  return digest;
}

Bytes attribute(const char* oid, BytesView value) {
  return asn1::encodeSequence(
      {asn1::encodeOid(oid), asn1::encodeConstructed(asn1::tag::kSet, {value})});
}

// DER orders the members of a SET OF by their encodings.
Bytes derSetOf(std::vector<Bytes> members) {
  // For a 32-byte digest the content-type attribute starts 30 18 and message-digest 30 2F, so
  // content-type sorts first whatever order the caller lists them in.
  std::sort(members.begin(), members.end());
  return asn1::encodeConstructed(asn1::tag::kSet, members);
}

Bytes sha256AlgorithmIdentifier() {
  // Parameters absent, as RFC 5754 asks for SHA-2 in CMS.
  return asn1::encodeSequence({asn1::encodeOid(kOidSha256)});
}

}  // namespace

Bytes buildSignedAttributes(BytesView contentDigest, BytesView signerCertificate) {
  const SignerIdentity identity = identityOf(signerCertificate);
  // ESSCertIDv2 with the default hash algorithm (SHA-256) left out, and the
  // IssuerSerial that ties the hash to this certificate.
  const Bytes issuerSerial =
      asn1::encodeSequence({asn1::encodeSequence({asn1::encodeConstructed(
                                asn1::tag::contextConstructed(4), {identity.issuerName})}),
                            identity.serial});
  const Bytes certId =
      asn1::encodeSequence({asn1::encodeOctetString(sha256(signerCertificate)), issuerSerial});
  // The inner SEQUENCE is the list of certificate identifiers, here with one entry; the outer one
  // is the attribute's value.
  const Bytes signingCertificateV2 = asn1::encodeSequence({asn1::encodeSequence({certId})});
  return derSetOf({attribute(kOidContentType, asn1::encodeOid(kOidData)),
                   attribute(kOidMessageDigest, asn1::encodeOctetString(contentDigest)),
                   attribute(kOidSigningCertificateV2, signingCertificateV2)});
}

Bytes buildSignedData(BytesView signedAttributes, BytesView signatureValue,
                      const std::vector<Bytes>& certificates,
                      const std::vector<Bytes>& unsignedAttributes) {
  if (certificates.empty()) throw PdfError("A signature needs the signer's certificate");
  const SignerIdentity identity = identityOf(certificates.front());
  // The signature covers the attributes under the SET tag (31), but SignerInfo holds them under
  // [0] (A0). Only the tag changes: the content goes in as it was signed, because verifiers put
  // the SET tag back and any reordering would break the signature.
  const asn1::DerElement attributes = asn1::readElement(signedAttributes);
  if (attributes.tag != asn1::tag::kSet) throw PdfError("Signed attributes must be a SET");

  // The RSA identifier carries an explicit NULL as its parameters, while the ECDSA one leaves them
  // out.
  const Bytes signatureAlgorithm =
      identity.ecKey
          ? asn1::encodeSequence({asn1::encodeOid(kOidEcdsaWithSha256)})
          : asn1::encodeSequence({asn1::encodeOid(kOidSha256WithRsa), asn1::encodeNull()});
  std::vector<Bytes> signerInfoParts{
      asn1::encodeInt64(1),
      asn1::encodeSequence({identity.issuerName, identity.serial}),
      sha256AlgorithmIdentifier(),
      asn1::encodeElement(asn1::tag::contextConstructed(0), attributes.content),
      signatureAlgorithm,
      asn1::encodeOctetString(signatureValue)};
  if (!unsignedAttributes.empty()) {
    // [1] IMPLICIT SET OF Attribute, in DER order (sorted by encoding).
    std::vector<Bytes> sorted = unsignedAttributes;
    std::sort(sorted.begin(), sorted.end());
    signerInfoParts.push_back(asn1::encodeConstructed(asn1::tag::contextConstructed(1), sorted));
  }
  const Bytes signerInfo = asn1::encodeSequence(signerInfoParts);

  // The third member names the content type but holds no content, which is what makes the
  // signature detached. Version 1 of the SignerInfo goes with naming the signer by issuer and
  // serial number.
  const Bytes signedData =
      asn1::encodeSequence({asn1::encodeInt64(1),
                            asn1::encodeConstructed(asn1::tag::kSet, {sha256AlgorithmIdentifier()}),
                            asn1::encodeSequence({asn1::encodeOid(kOidData)}),
                            asn1::encodeConstructed(asn1::tag::contextConstructed(0), certificates),
                            asn1::encodeConstructed(asn1::tag::kSet, {signerInfo})});
  // The [0] here is explicit: it wraps the whole SignedData SEQUENCE instead of replacing its tag.
  return asn1::encodeSequence(
      {asn1::encodeOid(kOidSignedData),
       asn1::encodeConstructed(asn1::tag::contextConstructed(0), {signedData})});
}

}  // namespace velmora::pdf
