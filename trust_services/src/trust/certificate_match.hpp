#pragma once

// Which certificate issued which, decided by fact: the parent's subject is the
// child's issuer name and the parent's key verifies the child's signature.
// Position in a list proves nothing (a TSA chain appended after the signer's
// may share its CA), and a downloaded body proves nothing until it parses.

#include "bytes/bytes.hpp"
#include "handles/openssl_handles.hpp"

#include <optional>
#include <vector>

namespace velmora::sigcard::certmatch {

// The certificate in `der`, which must be exactly one DER certificate (no
// trailing bytes). nullptr for anything else.
UniqueHandle<X509> parseCertificate(BytesView der);

// The DER of a downloaded certificate: the body as it is when it is one DER
// certificate, or the DER inside a body that is exactly one PEM certificate.
// nullopt for anything else (junk, HTML, PKCS#7 bundles, several PEM blocks).
std::optional<Bytes> certificateFromBody(BytesView body);

// The DER of a downloaded CRL, DER or one PEM "X509 CRL" block; nullopt otherwise.
std::optional<Bytes> crlFromBody(BytesView body);

// True when `parent`'s subject is `child`'s issuer and `parent`'s key verifies `child`.
bool issuedBy(X509* child, X509* parent);
bool issuedBy(BytesView child, BytesView parent);

// True for a certificate that issued itself (a root): its own key verifies it.
bool selfIssued(X509* certificate);

// The index of the issuer of `certificates[index]` among `certificates`, not
// `index` itself; nullopt when none of them issued it.
std::optional<std::size_t> findIssuer(const std::vector<Bytes>& certificates, std::size_t index);

}  // namespace velmora::sigcard::certmatch
