#pragma once

// Certificates parsed once per process, by their whole bytes. Decoding one is
// most of what a chain walk costs (OpenSSL 3 finds a decoder for its key each
// time), and one signing or validation asks for the same few certificates
// dozens of times.

#include "bytes/bytes.hpp"
#include "handles/openssl_handles.hpp"

namespace velmora::validation {

// The certificate in `der`, which must be exactly one DER certificate (no
// trailing bytes); nullptr for anything else. Its users share one object,
// each with a reference of its own, and only read it.
UniqueHandle<X509> parsedCertificate(BytesView der);

}  // namespace velmora::validation
