#pragma once

// Shared pieces of the fuzz targets: the lab certificates the reply readers
// check against (written by make-fuzz-seeds into $VELMORA_FUZZ_PKI) and a
// quiet developer log.

#include "bytes/bytes.hpp"

#include <string>

namespace velmora::fuzz {

// The DER certificate `name` (signer, issuing-ca, ...) of the seed PKI.
const Bytes& labCertificate(const std::string& name);

// Silences the log's stderr copy: rejected input is the normal case here.
void quietLog();

}  // namespace velmora::fuzz
