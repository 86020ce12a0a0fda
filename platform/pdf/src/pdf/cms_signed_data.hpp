#pragma once

// The CAdES detached SignedData of a PDF signature (sub-filter
// ETSI.CAdES.detached): content-type, message-digest and signing-certificate-v2
// as signed attributes, SHA-256 throughout, one SignerInfo, the signer's
// certificate and its chain in the certificates field.

#include "bytes/bytes.hpp"

#include <vector>

namespace velmora::pdf {

// The DER SET of signed attributes for a signature over content whose SHA-256
// is `contentDigest`, by `signerCertificate`. This is what the key signs.
Bytes buildSignedAttributes(BytesView contentDigest, BytesView signerCertificate);

// The ContentInfo holding SignedData. `certificates` starts with the signer's;
// `unsignedAttributes` (DER Attributes, such as a signature timestamp) go into
// the SignerInfo's unsignedAttrs when there are any.
Bytes buildSignedData(BytesView signedAttributes, BytesView signatureValue,
                      const std::vector<Bytes>& certificates,
                      const std::vector<Bytes>& unsignedAttributes = {});

}  // namespace velmora::pdf
