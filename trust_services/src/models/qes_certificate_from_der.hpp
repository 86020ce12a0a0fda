#pragma once

#include "bytes/bytes.hpp"
#include "models/qes_certificate.hpp"

namespace velmora::sigcard {

// The record of a DER certificate as a key holder would list it: common names,
// serial, validity, and the SHA-1 of the public key as the key identifier.
// std::invalid_argument when the bytes are not a certificate.
QesCertificate qesCertificateFromDer(const Bytes& der);

}  // namespace velmora::sigcard
