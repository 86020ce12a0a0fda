#pragma once

// Whether an OCSP response or a CRL is evidence about a certificate. An OCSP
// response counts when its status is successful, its single response names the
// very CertID asked (SHA-256, the certificate's issuer and serial), it is signed
// by the issuer or by a responder the issuer certified for OCSP signing, and it
// is current (thisUpdate not in the future, nextUpdate not past; without a
// nextUpdate, not older than a day). A CRL counts when it parses, is issued by
// the certificate's issuer, verifies with the issuer's key, is current and is
// a complete CRL (not a delta). Anything else is not stored.

#include "bytes.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace velmora::sigcard {

enum class RevocationStatus { good, revoked, unknown };

struct RevocationEvidence {
  // Usable as stored validation material (verified as above).
  bool verified = false;
  RevocationStatus status = RevocationStatus::unknown;
  std::string reason;  // why it is not verified, for the log
  Bytes der;           // what to store: the DER of the reply (PEM CRLs unwrapped)
};

// Clock skew allowed between the responder and us for thisUpdate.
inline constexpr std::chrono::minutes kRevocationClockSkew{5};
// How old an OCSP response without nextUpdate may be.
inline constexpr std::chrono::hours kOcspMaxAgeWithoutNextUpdate{24};

RevocationEvidence checkOcspResponse(BytesView response, BytesView certificate, BytesView issuer,
                                     std::chrono::system_clock::time_point now);

// `status` says whether `certificate` is listed (revoked) or not (good).
RevocationEvidence checkCrl(BytesView body, BytesView certificate, BytesView issuer,
                            std::chrono::system_clock::time_point now);

}  // namespace velmora::sigcard
