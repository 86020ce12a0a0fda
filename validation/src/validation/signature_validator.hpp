// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The truth about every signature and document timestamp of a PDF:
// - integrity: the signed range is one whole revision but the signature
//   value, the digest and the CMS signature verify, the signing-certificate
//   attribute names the signer's certificate; CMS is read as OpenSSL reads
//   it (BER too), signed attributes stored out of DER order and a digest
//   algorithm that names a signature algorithm are faults, and a signature
//   in SHA-1 or MD5 is neither intact nor broken but cannot be decided;
// - revision analysis: what every later revision changed against the signed
//   one, each change permitted or not (see permittedAfterSignature);
// - trust: the signer's chain reaches a trust anchor and was valid when the
//   signature is proven to have existed (a verified, anchored signature
//   timestamp or a later document timestamp; the signer's claimed time proves
//   nothing), and the signer was not revoked before then: revocation from the
//   document's security store, else from the signer's issuer's services;
//   timestamp tokens checked the same way;
// - a status, the PAdES level a validator grants, and the reasons.
//
// Unless offline, a chain missing its intermediates is completed over their
// CA Issuers locations, and a signer without usable revocation data in the
// document is asked about at its OCSP responder, else its CRL location.

#include "bytes/bytes.hpp"
#include "pdf/signature_slot.hpp"
#include "pdf/xref_chain.hpp"
#include "trust/trust_anchors.hpp"
#include "validation/revocation_evidence.hpp"
#include "validation/validation_report.hpp"

#include <map>
#include <vector>

namespace velmora::validation {

struct ValidationOptions {
  const TrustAnchorSource* anchors = nullptr;  // none: nothing is anchored
  TimePoint now = std::chrono::system_clock::now();
  std::string password = {};  // opens a protected document
  // Nothing is fetched: what the document holds is all there is.
  bool offline = false;
  // A new HTTP client for each trust-service client; default: libcurl.
  HttpClients httpClients = {};
  // What an earlier reading of this very buffer found of its cross-reference
  // sections (pdf::CrossReferenceScan), used and kept up; none: read afresh.
  pdf::CrossReferenceScan* scan = nullptr;
  // The SHA-256 of byte ranges of these very bytes (by range, as written)
  // that an earlier validation of them took (`rangeDigests`): not taken again.
  const std::map<std::vector<long long>, Bytes>* knownDigests = nullptr;
  // The SHA-256 state over the file's first bytes (the caller's own, taken
  // before a revision was appended): a range reaching past them is hashed on
  // from it.
  const pdf::PrefixDigest* prefix = nullptr;
  // Where the SHA-256 of each signature's byte range goes (optional).
  std::map<std::vector<long long>, Bytes>* rangeDigests = nullptr;
};

// Whether the environment asks for offline validation
// (VELMORA_VALIDATE_OFFLINE=1): the front ends' default.
bool offlineByEnvironment();

// One report per signature value of the form, in the order they were made
// (by the end of their revisions). pdf::PdfError when the file cannot be read.
std::vector<SignatureReport> validatePdf(BytesView pdf, const ValidationOptions& options);

// The first bytes of `pdf` that a signature covers: the revision it signed.
BytesView signedRevision(BytesView pdf, const SignatureReport& report);

// A time-stamp token's time and authority's chain: verified over `digest`
// (in the token's imprint algorithm), its signer's chain anchored at its
// time. Used for signature and document timestamps, and by the engine for
// each token it is given.
struct TimestampCheck {
  bool verifies = false;  // signature and imprint
  bool anchored = false;
  std::optional<TimePoint> time;
  std::optional<std::string> authority;  // common name of the signer
  std::string problem;                   // why not, in English
};
TimestampCheck checkTimestamp(BytesView token, BytesView digest, const TrustAnchorSource* anchors,
                              const std::vector<Bytes>& moreCertificates = {});

}  // namespace velmora::validation
