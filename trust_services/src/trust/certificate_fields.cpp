/*
 * Finds single fields in a DER certificate by walking its elements, without building a certificate
 * object. The TBSCertificate is split into its elements first; names are then picked by position
 * and extensions by identifier. The value of an extension is DER again, which accessLocation reads
 * in a second step.
 */
#include "trust/certificate_fields.hpp"

namespace velmora::sigcard::certfields {

std::vector<asn1::DerElement> tbsElements(BytesView certificate) {
  const asn1::DerElement cert = asn1::readElement(certificate);
  const auto parts = cert.children();
  if (parts.empty()) throw CertificateShapeError("certificate SEQUENCE is empty");
  return parts[0].children();
}

// The issuer has position 2: a version 1 certificate holds it at index 2, after serial number and
// signature algorithm, while a version 3 certificate starts with [0] and holds it at index 3.
asn1::DerElement tbsField(const std::vector<asn1::DerElement>& tbs, std::size_t position) {
  const bool hasVersion = !tbs.empty() && tbs[0].tag == asn1::tag::contextConstructed(0);
  const std::size_t index = position + (hasVersion ? 1 : 0);
  if (index >= tbs.size()) {
    throw CertificateShapeError("TBSCertificate has no element " + std::to_string(index));
  }
  return tbs[index];
}

// The view returned points into the bytes of the certificate, which must outlive it.
std::optional<BytesView> extensionValue(BytesView certificate, std::string_view oid) {
  for (const asn1::DerElement& field : tbsElements(certificate)) {
    if (field.tag != asn1::tag::contextConstructed(3)) continue;
    // The [3] wrapper is explicit: its content is one SEQUENCE, and the extensions are the
    // children of that.
    const asn1::DerElement extensions = asn1::readElement(field.content);
    for (const asn1::DerElement& extension : extensions.children()) {
      if (extension.tag != asn1::tag::kSequence) continue;
      const auto items = extension.children();
      if (items.empty() || items[0].tag != asn1::tag::kOid) continue;
      if (asn1::decodeOid(items[0].content) != oid) continue;
      // Only the first extension with the identifier counts. With a critical
      // flag, element 1 is the BOOLEAN and the value cannot be read from it.
      if (items.size() < 2) return items[0].content;
      return items[1].content;
    }
    return std::nullopt;  // only the first [3] wrapper is looked at
  }
  return std::nullopt;
}

std::optional<std::string> accessLocation(BytesView aiaValue, std::string_view method) {
  const asn1::DerElement descriptions = asn1::readElement(aiaValue);
  // A wrong outer type throws, whereas an unsuitable entry further down is only skipped.
  if (descriptions.tag != asn1::tag::kSequence) {
    throw CertificateShapeError("AuthorityInfoAccessSyntax is not a SEQUENCE");
  }
  for (const asn1::DerElement& description : descriptions.children()) {
    if (description.tag != asn1::tag::kSequence) continue;
    const auto items = description.children();
    if (items.size() < 2 || items[0].tag != asn1::tag::kOid) continue;
    if (asn1::decodeOid(items[0].content) != method) continue;
    // A location of another kind, such as a directory name, does not end the search; a later entry
    // with the same method may hold a URI.
    if (items[1].tag != asn1::tag::contextPrimitive(6)) continue;
    return std::string(textOf(items[1].content));
  }
  return std::nullopt;
}

}  // namespace velmora::sigcard::certfields
