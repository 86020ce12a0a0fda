// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// OpenSSL's times and names as the validator reports them, written once for
// the signatures' checks and the revocation evidence alike.

#include "validation/validation_report.hpp"

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <string>

namespace velmora::validation {

// A certificate's or a reply's time; the epoch when it cannot be read.
TimePoint timeOf(const ASN1_TIME* time);
// A name on one line, RFC 2253 order.
std::string nameText(const X509_NAME* name);

}  // namespace velmora::validation
