#pragma once

// Fields of a DER X.509 certificate, read by position the way the trust-service
// clients need them. Nothing here validates a certificate. Every reader throws
// (asn1::MalformedEncoding for bad DER, CertificateShapeError for a structure
// that is not where it should be); the clients catch, log and skip.

#include "asn1/der.hpp"
#include "bytes/bytes.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::sigcard::certfields {

inline constexpr std::string_view kOidAuthorityInfoAccess = "1.3.6.1.5.5.7.1.1";
inline constexpr std::string_view kOidCrlDistributionPoints = "2.5.29.31";
inline constexpr std::string_view kOidAccessOcsp = "1.3.6.1.5.5.7.48.1";
inline constexpr std::string_view kOidAccessCaIssuers = "1.3.6.1.5.5.7.48.2";

class CertificateShapeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The elements of the TBSCertificate (element 0 of the Certificate SEQUENCE).
std::vector<asn1::DerElement> tbsElements(BytesView certificate);

// The TBSCertificate element at `position` as a version 1 certificate numbers
// it; one further when the explicit [0] version is present.
asn1::DerElement tbsField(const std::vector<asn1::DerElement>& tbs, std::size_t position);

inline constexpr std::size_t kSerialPosition = 0;
inline constexpr std::size_t kIssuerPosition = 2;
inline constexpr std::size_t kSubjectPosition = 4;
inline constexpr std::size_t kSubjectPublicKeyInfoPosition = 5;

// The value of the first extension with `oid` within the first [3] wrapper:
// element 1 of the extension (element 0 when it has one element), as the OCTET
// STRING's content or, for any other type, that element's content. nullopt when
// there are no extensions or none with that identifier.
std::optional<BytesView> extensionValue(BytesView certificate, std::string_view oid);

// The first AccessDescription of the AIA value with `method` whose location is a
// URI ([6], tag 0x86), taken one byte per character. nullopt when there is none.
std::optional<std::string> accessLocation(BytesView aiaValue, std::string_view method);

}  // namespace velmora::sigcard::certfields
