/*
 * Asks OCSP responders about certificates and hands back only answers that pass checkOcspResponse
 * as verified. For each certificate, the responder's URL is read from the certificate itself and a
 * request is built from its serial number and its issuer's name and key. The URL and request
 * together are the cache key, so both must exist before the cache is consulted. A kept response
 * goes through the same check as a new one, and the network is used only when none is kept or the
 * kept one fails. Parse and exchange errors are logged and become nullopt, so one bad certificate
 * doesn't stop the walk over the others.
 */
#include "trust/ocsp_client.hpp"

#include "trust/certificate_fields.hpp"
#include "trust/certificate_match.hpp"
#include "trust/engine_log.hpp"
#include "trust/external_signer.hpp"

namespace velmora::sigcard {

using enginelog::info;
using enginelog::warn;
namespace {

// Returns the name with its tag and length, since a CertID hashes the complete DER encoding of the
// issuer's name.
std::optional<Bytes> extractSubjectDnDer(BytesView certificate) {
  try {
    const auto field =
        certfields::tbsField(certfields::tbsElements(certificate), certfields::kSubjectPosition);
    return Bytes(field.encoded.begin(), field.encoded.end());
  } catch (const std::exception& error) {
    warn(std::string("OCSP [extractSubjectDn] error: ") + error.what());
    return std::nullopt;
  }
}

// The CertID key hash covers only the key bits, not the surrounding SubjectPublicKeyInfo, so the
// BIT STRING's tag, length and first content octet are all left out.
std::optional<Bytes> extractSubjectPublicKeyBits(BytesView certificate) {
  try {
    const auto spki = certfields::tbsField(certfields::tbsElements(certificate),
                                           certfields::kSubjectPublicKeyInfoPosition);
    const auto parts = spki.children();
    // The test for empty content also protects the begin() + 1 below, which needs at least one
    // octet.
    if (parts.size() < 2 || parts[1].tag != asn1::tag::kBitString || parts[1].content.empty()) {
      throw certfields::CertificateShapeError("SubjectPublicKeyInfo has no BIT STRING");
    }
    // Without the unused-bits octet.
    return Bytes(parts[1].content.begin() + 1, parts[1].content.end());
  } catch (const std::exception& error) {
    warn(std::string("OCSP [extractPublicKey] error: ") + error.what());
    return std::nullopt;
  }
}

std::optional<Bytes> extractSerialNumber(BytesView certificate) {
  try {
    const auto serial =
        certfields::tbsField(certfields::tbsElements(certificate), certfields::kSerialPosition);
    if (serial.tag != asn1::tag::kInteger) {
      throw certfields::CertificateShapeError("serialNumber is not an INTEGER");
    }
    // The whole INTEGER is kept, tag and length included, so that buildOcspRequest can place it in
    // the CertID unchanged. A leading zero octet or a negative value therefore survives as issued.
    return Bytes(serial.encoded.begin(), serial.encoded.end());
  } catch (const std::exception& error) {
    warn(std::string("OCSP [extractSerialNumber] error: ") + error.what());
    return std::nullopt;
  }
}

}  // namespace

WallClock systemWallClock() {
  return [] { return std::chrono::system_clock::now(); };
}

// A null http client or an empty clock is replaced by a default, but a null cache stays null, so
// each use of cache_ has to test for it.
OcspClient::OcspClient(std::unique_ptr<http::HttpClient> http,
                       std::chrono::milliseconds exchangeLimit, WallClock clock,
                       std::shared_ptr<TrustFetchCache> cache)
    : http_(http ? std::move(http) : http::makeHttpClient()),
      exchangeLimit_(exchangeLimit),
      clock_(clock ? std::move(clock) : systemWallClock()),
      cache_(std::move(cache)) {}

void OcspClient::dispose() {
  if (http_) http_->close();
}

std::optional<RevocationEvidence> OcspClient::fetchEvidence(BytesView certificate, BytesView issuer,
                                                            const std::string& prefix) {
  const auto url = extractOcspUrl(certificate);
  info(prefix + "OCSP URL: " + url.value_or("none"));
  if (!url) return std::nullopt;
  // The request holds no nonce or time, so the same certificate and issuer give the same bytes
  // again. That is what lets it serve as part of the cache key.
  const auto request = buildOcspRequest(certificate, issuer);
  if (!request) {
    warn(prefix + "request build failed");
    return std::nullopt;
  }
  // A response this operation already has is judged again now, as if it had
  // just come: one that no longer holds is asked for afresh.
  if (const auto kept = cache_ ? cache_->ocspResponse(*url, *request) : std::nullopt) {
    RevocationEvidence evidence = checkOcspResponse(*kept, certificate, issuer, clock_());
    if (evidence.verified) {
      info(prefix + "response OK (kept from earlier in this operation)");
      return evidence;
    }
    info(prefix + "the kept response no longer holds (" + evidence.reason + "); asking again");
    // Dropped before asking again, so that a failed exchange doesn't leave the stale response in
    // the cache.
    cache_->forgetOcspResponse(*url, *request);
  }
  auto response = fetchOcspResponse(*url, *request);
  if (!response) {
    warn(prefix + "response FAILED");
    return std::nullopt;
  }
  // A responder that reports an error sends a status and no responseBytes. Stopping here gives a
  // clearer log line than the full check would.
  if (!ocspResponseHasResponseBytes(*response)) {
    warn(prefix + "empty response (" + std::to_string(response->size()) +
         " bytes, no responseBytes)");
    return std::nullopt;
  }
  RevocationEvidence evidence = checkOcspResponse(*response, certificate, issuer, clock_());
  if (!evidence.verified) {
    warn(prefix + "response rejected: " + evidence.reason);
    // Rejected evidence is returned rather than nullopt, so callers must test verified and not
    // merely whether there is a value.
    return evidence;
  }
  info(prefix + "response OK (" + std::to_string(response->size()) + " bytes)");
  // Reached only by verified evidence, so a rejected response is never kept.
  if (cache_) cache_->keepOcspResponse(*url, *request, evidence.der);
  return evidence;
}

OcspResults OcspClient::fetchVerifiedForChain(const std::vector<Bytes>& chain) {
  info("OCSP: fetchOcspForChain called with " + std::to_string(chain.size()) + " certs");
  // The empty skip set means that no certificate is passed over for being covered already; the CRL
  // pass is the one that skips.
  ChainRevocation found =
      walkChain(chain, "OCSP", {},
                [this](BytesView certificate, BytesView issuer, const std::string& prefix) {
                  return fetchEvidence(certificate, issuer, prefix);
                });
  info("OCSP: total responses: " + std::to_string(found.answers.size()));
  return {std::move(found.answers), std::move(found.covered), std::move(found.revoked)};
}

std::vector<Bytes> OcspClient::fetchOcspForChain(const std::vector<Bytes>& chain) {
  return fetchVerifiedForChain(chain).responses;
}

std::optional<std::string> OcspClient::extractOcspUrl(BytesView certificate) {
  std::optional<BytesView> aia;
  try {
    aia = certfields::extensionValue(certificate, certfields::kOidAuthorityInfoAccess);
  } catch (const std::exception& error) {
    warn(std::string("OCSP [extractOcspUrl] parse error: ") + error.what());
    return std::nullopt;
  }
  if (!aia) return std::nullopt;
  try {
    return certfields::accessLocation(*aia, certfields::kOidAccessOcsp);
  } catch (const std::exception& error) {
    warn(std::string("OCSP [parseAIA] error: ") + error.what());
    return std::nullopt;
  }
}

std::optional<Bytes> OcspClient::buildOcspRequest(BytesView certificate, BytesView issuer) {
  const auto issuerName = extractSubjectDnDer(issuer);
  const auto issuerKey = extractSubjectPublicKeyBits(issuer);
  const auto serial = extractSerialNumber(certificate);
  if (!issuerName || !issuerKey || !serial) return std::nullopt;
  try {
    // The AlgorithmIdentifier for SHA-256, with explicit NULL parameters. It must name the hash
    // used for the two digests below, or the responder can't match the issuer.
    const Bytes algorithm =
        asn1::encodeSequence({asn1::encodeOid("2.16.840.1.101.3.4.2.1"), asn1::encodeNull()});
    const Bytes certId =
        asn1::encodeSequence({algorithm, asn1::encodeOctetString(calculateSha256(*issuerName)),
                              asn1::encodeOctetString(calculateSha256(*issuerKey)), *serial});
    // Each wrapper has one element because the optional fields are left out. From the inside out
    // they are Request, requestList, TBSRequest and OCSPRequest.
    const Bytes request = asn1::encodeSequence({certId});
    const Bytes requestList = asn1::encodeSequence({request});
    const Bytes tbsRequest = asn1::encodeSequence({requestList});
    return asn1::encodeSequence({tbsRequest});
  } catch (const std::exception& error) {
    warn(std::string("OCSP [buildRequest] error: ") + error.what());
    return std::nullopt;
  }
}

std::optional<Bytes> OcspClient::fetchOcspResponse(const std::string& url, const Bytes& request) {
  try {
    http::Response response =
        http_->post(url, request, {{"content-type", "application/ocsp-request"}}, exchangeLimit_);
    if (response.statusCode != 200) return std::nullopt;
    return std::move(response.body);
  } catch (const std::exception& error) {
    warn("OCSP [fetchResponse] error for " + url + ": " + error.what());
    return std::nullopt;
  }
}

bool ocspResponseHasResponseBytes(BytesView response) {
  // A bare error reply such as 30 03 0A 01 03 (tryLater) is 5 bytes long and ends here. A longer
  // one with only a status fails the count of two children below.
  if (response.size() < 10) return false;
  try {
    const asn1::DerElement top = asn1::readElement(response);
    return top.tag == asn1::tag::kSequence && top.children().size() >= 2;
  } catch (const asn1::MalformedEncoding&) {
    return false;
  }
}

}  // namespace velmora::sigcard
