// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Whether a certificate was revoked, and when: from the replies a document's
// security store holds, or from its issuer's services (the OCSP responder of
// its AIA, else the CRL of its distribution point). Every reply is verified
// as the engine's clients verify what they store (revocation_checks.hpp);
// stored ones as of their own time, fetched ones as of now. Also which of the
// stored replies speak of no certificate the document uses: a reply for
// another serial, or a CRL of another issuer, is said, never dropped
// silently.

#include "bytes/bytes.hpp"
#include "http/http_client.hpp"
#include "pdf/revision_analysis.hpp"
#include "validation/validation_report.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::validation {

// A new HTTP client for each trust-service client.
using HttpClients = std::function<std::unique_ptr<http::HttpClient>()>;

struct RevocationFinding {
  bool found = false;  // verified evidence about the certificate
  bool revoked = false;
  std::optional<TimePoint> revokedAt;
  std::string description;  // what was used, in words
  Bytes evidence;           // the reply's bytes
  bool fetched = false;     // from the issuer's services, not from the document
  // Replies about the certificate that were not used, and why (in English).
  std::vector<std::string> rejected;
};

// What the security store's replies say of `certificate` (issued by
// `issuer`), each checked as of its own time. A revocation found anywhere wins.
RevocationFinding revocationOf(BytesView certificate, BytesView issuer,
                               const pdf::DssContents& dss);

// What the certificate's own OCSP responder says now, else the CRL of its
// distribution point. Not found when it names neither, or neither answered
// with a reply that verifies.
RevocationFinding fetchRevocation(BytesView certificate, BytesView issuer,
                                  const HttpClients& clients, TimePoint now);

// The stored replies that are about none of `certificates` (those the
// document's signatures and timestamps carry, the store's own and those its
// OCSP responses carry are added): an OCSP single response whose serial and
// issuer name hash match none of them, a CRL issued by none of their
// issuers, a reply that cannot be read. Each in words, once.
std::vector<std::string> unmatchedRevocationData(const pdf::DssContents& dss,
                                                 const std::vector<Bytes>& certificates);

}  // namespace velmora::validation
