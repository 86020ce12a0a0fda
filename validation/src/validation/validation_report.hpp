// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the validator says of one signature or document timestamp: its status,
// who signed and when (and how that time is known), the chain up to the trust
// anchor, the revocation data used, what changed after it, the PAdES level a
// validator grants, and the reasons, each a code with an English text (the
// window translates the codes).

#include "bytes/bytes.hpp"
#include "pdf/revision_analysis.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace velmora::validation {

using TimePoint = std::chrono::system_clock::time_point;

enum class SignatureStatus {
  valid,
  validWithPermittedUpdates,  // later revisions only added what a signature allows
  signerNotTrusted,           // intact, but no chain to a trust anchor here
  changedAfterSigning,        // a later revision changed what was signed
  broken,                     // the signature does not verify, or the signer was revoked
  indeterminate,              // intact, but something needed to decide is missing
};

enum class PadesLevel { none, bB, bT, bLT, bLTA };

enum class TimeSource {
  none,
  claimed,             // the signer's own statement (/M or the signing-time attribute)
  signatureTimestamp,  // a verified, anchored time-stamp token over the signature
  documentTimestamp,   // the document timestamp's own time
};

enum class ReasonCode {
  malformed,                   // the value cannot be read
  byteRangeInvalid,            // the signed range is not one whole revision but the value
  digestMismatch,              // the signed bytes changed
  signatureInvalid,            // the signature value does not verify
  signingCertificateMismatch,  // the signing-certificate attribute names another certificate
  signingCertificateMissing,   // no signing-certificate attribute
  changedAfterSigning,         // detail: what changed
  permittedUpdates,            // detail: what was added, as permitted
  notAnchored,                 // no chain to a trust anchor
  notValidAtSigningTime,       // the certificate was expired or not yet valid then
  revoked,                     // revoked before the signing time
  revokedNoProofOfTime,        // revoked, and no timestamp proves the signature came first
  noRevocationData,            // nothing says the certificate was not revoked
  notValidNoProofOfTime,       // not valid now, and no timestamp proves it was when signed
  revocationDataRejected,      // detail: a reply about the signer that does not verify, and why
  revocationDataUnmatched,     // detail: a stored reply about none of the document's certificates
  timestampInvalid,            // the signature timestamp does not verify
  timestampNotAnchored,        // the signature timestamp's authority is not trusted
  unsupportedAlgorithm,        // no verdict: SHA-1, MD5 or an algorithm not known here
  signedAttributesNotDer,      // not in DER order: what was signed is ambiguous
  digestAlgorithmInvalid,      // the digest algorithm is a signature algorithm's OID
  envelopingSignature,         // the CMS carries content of its own (not a fault)
};

struct Reason {
  ReasonCode code;
  std::string detail;
  friend bool operator==(const Reason&, const Reason&) = default;
};

struct CertificateSummary {
  std::string subject;  // one line, RFC 2253 order
  std::string commonName;
  std::string issuer;
  std::string serialHex;
  TimePoint notBefore;
  TimePoint notAfter;
};

struct SignatureReport {
  std::string fieldName;
  bool documentTimestamp = false;
  SignatureStatus status = SignatureStatus::indeterminate;
  PadesLevel level = PadesLevel::none;
  std::optional<std::string> signerName;  // the certificate's common name, else /Name
  std::vector<CertificateSummary> chain;  // the signer first, up to the anchor when anchored
  bool anchored = false;
  std::optional<TimePoint> claimedTime;
  std::optional<TimePoint> signingTime;  // the best time known
  TimeSource timeSource = TimeSource::none;
  std::optional<TimePoint> timestampTime;  // of a verified signature timestamp
  std::optional<std::string> timestampAuthority;
  std::string revocation;                         // the revocation data used, in words
  std::size_t revisionEnd = 0;                    // the signed revision: the file's first bytes
  std::vector<pdf::RevisionChange> changesAfter;  // every change in later revisions
  std::optional<int> certificationPermission;     // DocMDP P in force at this revision
  std::vector<Reason> reasons;
};

// The document timestamp an archive rests on: the newest one, by the end of
// its revision, that holds up (valid, or valid with permitted updates); null
// when there is none.
const SignatureReport* archiveTimestamp(const std::vector<SignatureReport>& reports);
// When that timestamp stops being provable: the earliest end of validity in
// its authority's chain. A renewal must come before then.
std::optional<TimePoint> archiveTimestampExpiry(const std::vector<SignatureReport>& reports);

// English texts (the command line's and the log's words). The status words
// are also the source texts the window translates: one table for both.
std::string statusText(SignatureStatus status);
std::string levelText(PadesLevel level);  // "PAdES-B-LTA", "none"
std::string reasonText(const Reason& reason);
std::string changeText(const pdf::RevisionChange& change);  // "page 1 content", "page added"
std::string timeSourceText(TimeSource source);

// Whether a change is permitted after a signature under a DocMDP permission
// (none: not certified): security store, metadata, document timestamps that
// draw nothing and new signatures always (new approval signatures not under
// P = 1); form filling under a certification with P 2 or 3, annotations
// under P = 3. A field lock is applied on top of this by the validator.
bool permittedAfterSignature(const pdf::RevisionChange& change, std::optional<int> permission,
                             bool documentTimestampOnly);

}  // namespace velmora::validation
