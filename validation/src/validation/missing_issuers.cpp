// SPDX-License-Identifier: GPL-3.0-or-later
#include "validation/missing_issuers.hpp"

#include "trust/certificate_chain_builder.hpp"
#include "trust/certificate_match.hpp"

namespace velmora::validation {

std::vector<Bytes> downloadIssuersAbove(const Bytes& top, const HttpClients& clients) {
  const auto parsed = sigcard::certmatch::parseCertificate(top);
  // A certificate that cannot be parsed or is self-issued ends here, before an HTTP client is
  // made.
  if (!parsed || sigcard::certmatch::selfIssued(parsed.get())) return {};
  sigcard::CertificateChainBuilder builder(clients ? clients() : http::makeHttpClient());
  const std::vector<Bytes> walked = builder.build(top);
  builder.dispose();
  // The walk starts with `top` itself: {top, A, B} yields {A, B}, and a single entry means no
  // issuer was found.
  if (walked.size() < 2) return {};
  return std::vector<Bytes>(walked.begin() + 1, walked.end());
}

}  // namespace velmora::validation
