#pragma once

// Whether an RFC 3161 time-stamp token is the answer to our request: its
// message imprint is the SHA-256 we sent, its nonce is ours, its CMS signature
// verifies with the certificate it names, that certificate is made for time
// stamping (critical extended key usage timeStamping) and valid at the token's
// time, and that time is near ours. A token failing any of these is not
// embedded: the TSA counts as unusable for that exchange.

#include "bytes/bytes.hpp"
#include "trust/trust_anchors.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::sigcard {

struct TimeStampTokenExpectation {
  Bytes sha256Digest;
  std::optional<std::uint64_t> nonce;  // none: the token must carry none either
  std::chrono::system_clock::time_point now;
  std::chrono::seconds tolerance{std::chrono::minutes(10)};
};

// nullopt when the token holds; otherwise why it does not, for the log.
std::optional<std::string> checkTimeStampToken(BytesView token,
                                               const TimeStampTokenExpectation& expected);

// Only that the token's signature verifies and that its imprint is `digest`
// (in the imprint's algorithm): what an earlier document timestamp must still
// show, whatever its age.
std::optional<std::string> checkTimeStampTokenStamps(BytesView token, BytesView digest);

// The same check, telling a validator what kind of failure it met: a token
// that cannot be read, one whose signature cannot be checked because it does
// not carry its signer's certificate (nothing is proven either way), one
// whose signature does not verify, one that stamps other bytes.
struct TimeStampTokenFault {
  enum class Kind { unreadable, signerUnknown, signatureInvalid, imprintMismatch };
  Kind kind;
  std::string text;  // for the log and the report's detail, in English
};
std::optional<TimeStampTokenFault> timeStampTokenFault(BytesView token, BytesView digest);

// The token's message imprint: the dotted OID of its hash algorithm and the
// digest. Tokens are read as CMS (BER or DER); nullopt when it does not parse.
struct TimeStampImprint {
  std::string algorithm;
  Bytes digest;
};
std::optional<TimeStampImprint> timeStampImprint(BytesView token);
// The dotted OID of the hash algorithm of the token's imprint, or nullopt
// when the token does not parse.
std::optional<std::string> timeStampImprintAlgorithm(BytesView token);
// The token's genTime, or nullopt when it does not parse.
std::optional<std::chrono::system_clock::time_point> timeStampTime(BytesView token);

// The certificates a token carries (DER, in order); empty when it carries none
// or does not parse.
std::vector<Bytes> timeStampTokenCertificates(BytesView token);

// The token's signer certificate followed by those of the carried certificates
// that issued it, one after another (by name and signature). Other carried
// certificates are left out: they are not part of what the token proves.
std::vector<Bytes> timeStampSignerChain(BytesView token);

// Whether the token's authority reaches a trust anchor at the token's own
// time (its signer, then the certificates it carries and `more`); the reason
// when not. A token whose authority nobody here trusts proves no time.
std::optional<std::string> timeStampAuthorityProblem(BytesView token,
                                                     const validation::TrustAnchorSource* anchors,
                                                     const std::vector<Bytes>& more = {});

}  // namespace velmora::sigcard
