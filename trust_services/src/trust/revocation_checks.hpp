#pragma once

// Whether an OCSP response or a CRL is evidence about a certificate. An OCSP
// response counts when its status is successful, one of its single responses
// names the certificate (its issuer's name and key hashed in that response's
// own algorithm, and its serial), it is signed
// by the issuer or by a responder the issuer certified for OCSP signing, and it
// is current (thisUpdate not in the future, nextUpdate not past; without a
// nextUpdate, not older than a day). A CRL counts when it parses, is issued by
// the certificate's issuer, verifies with the issuer's key, is current and is
// a complete CRL (not a delta). Anything else is not stored.

#include "bytes/bytes.hpp"
#include "handles/openssl_handles.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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

// The single response of `basic` about `certificate`, issued by `issuer`, or
// nullptr. Each CertID is compared with one made in its own hash algorithm:
// a responder may answer in another than it was asked in, and SHA-1 is
// OpenSSL's default and most responders'. The issuer's own encoding of its
// subject is hashed (the child's copy of the name may differ).
OCSP_SINGLERESP* singleResponseFor(OCSP_BASICRESP* basic, X509* certificate, X509* issuer);

// `status` says whether `certificate` is listed (revoked) or not (good).
RevocationEvidence checkCrl(BytesView body, BytesView certificate, BytesView issuer,
                            std::chrono::system_clock::time_point now);

// What one client (OCSP or CRL) found about a chain.
struct ChainRevocation {
  std::vector<Bytes> answers;     // verified replies (DER), in list order, each once
  std::set<std::size_t> covered;  // indices a verified reply speaks about
  std::set<std::size_t> revoked;  // indices a verified reply calls revoked
};

// How a client asks about one certificate (`prefix` starts its log lines);
// nullopt when it got nothing to check.
using EvidenceFetch = std::function<std::optional<RevocationEvidence>(
    BytesView certificate, BytesView issuer, const std::string& prefix)>;

// The walk both clients make: every certificate of `chain` not in `skip`
// whose issuer is listed is asked about, one after the other; a verified
// reply covers it, a revoked status marks it. `kind` ("OCSP", "CRL") starts
// the log lines.
ChainRevocation walkChain(const std::vector<Bytes>& chain, std::string_view kind,
                          const std::set<std::size_t>& skip, const EvidenceFetch& fetch);

}  // namespace velmora::sigcard
