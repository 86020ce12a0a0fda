// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The issuers a chain lacks when neither the signature nor the document's
// security store carries them (a signer's CMS often holds its own
// certificate alone): downloaded from the CA Issuers location (AIA) of the
// highest certificate found, each kept only when it issued the one below it.

#include "bytes/bytes.hpp"
#include "validation/revocation_evidence.hpp"

#include <vector>

namespace velmora::validation {

// The certificates above `top`, nearest first; none for a self-issued one,
// or when its location names nothing or gives nothing that fits.
std::vector<Bytes> downloadIssuersAbove(const Bytes& top, const HttpClients& clients);

}  // namespace velmora::validation
