/*
 * Finds the CRL location in a certificate, obtains the list from the cache or by download, and
 * checks it against the issuer at the current time. fetchEvidence does this for one certificate,
 * and fetchVerifiedForChain hands it to walkChain as the step to run for a whole list. Location
 * and download errors are caught where they arise, logged and turned into nullopt. The cache is
 * filled only after a check has succeeded, so the order of check and storing matters.
 */
#include "trust/crl_client.hpp"

#include "trust/certificate_fields.hpp"
#include "trust/certificate_match.hpp"
#include "trust/engine_log.hpp"

#include <algorithm>

namespace velmora::sigcard {

using enginelog::info;
using enginelog::warn;
namespace {

// Log text for a set of indices: {0, 2}, or {} when it is empty.
std::string setText(const std::set<std::size_t>& indices) {
  std::string out = "{";
  for (auto it = indices.begin(); it != indices.end(); ++it) {
    if (it != indices.begin()) out += ", ";
    out += std::to_string(*it);
  }
  return out + "}";
}

// Real distribution points nest [0] once or twice; a certificate nesting them
// deeper is hostile, and the walk must not follow it down the stack.
constexpr int kMaxNameNesting = 8;

// The first http(s) URI in a run of GeneralName-like objects; [0] wrappers
// (such as the fullName choice) are searched through.
std::optional<std::string> extractUriFromGeneralNames(BytesView run, int depth = 0) {
  // Each nesting level has its own handler, so a malformed wrapper yields nothing and the level
  // above goes on with its next element.
  try {
    for (const asn1::DerElement& element : asn1::readElements(run)) {
      if (element.tag == asn1::tag::contextConstructed(0)) {
        // The run itself has depth 0, so up to eight wrappers below it are opened. A deeper one is
        // passed over, while its neighbours are still read.
        if (depth >= kMaxNameNesting) continue;
        if (auto uri = extractUriFromGeneralNames(element.content, depth + 1)) return uri;
      } else if (element.tag == asn1::tag::contextPrimitive(6)) {
        const std::string_view uri = textOf(element.content);
        // Other schemes such as ldap are skipped, and the search goes on to the next name.
        if (uri.starts_with("http://") || uri.starts_with("https://")) return std::string(uri);
      }
    }
  } catch (const std::exception& error) {
    warn(std::string("CRL [extractUri] error: ") + error.what());
  }
  return std::nullopt;
}

std::optional<std::string> parseCrlDpContent(BytesView value) {
  try {
    const asn1::DerElement points = asn1::readElement(value);
    for (const asn1::DerElement& point : points.children()) {
      if (point.tag != asn1::tag::kSequence) continue;
      for (const asn1::DerElement& field : point.children()) {
        // Field [0] of a distribution point holds its name; the reasons and the CRL issuer carry
        // other tags and are not searched for a location.
        if (field.tag != asn1::tag::contextConstructed(0)) continue;
        if (auto uri = extractUriFromGeneralNames(field.content)) return uri;
      }
    }
  } catch (const std::exception& error) {
    warn(std::string("CRL [parseDpContent] error: ") + error.what());
  }
  return std::nullopt;
}

}  // namespace

// A null client, an empty clock and a null cache are each replaced by a default, so the methods
// use all three without testing them.
CrlClient::CrlClient(std::unique_ptr<http::HttpClient> http,
                     std::chrono::milliseconds exchangeLimit, WallClock clock,
                     std::shared_ptr<TrustFetchCache> cache)
    : http_(http ? std::move(http) : http::makeHttpClient()),
      exchangeLimit_(exchangeLimit),
      clock_(clock ? std::move(clock) : systemWallClock()),
      cache_(cache ? std::move(cache) : std::make_shared<TrustFetchCache>()) {}

void CrlClient::dispose() {
  if (http_) http_->close();
}

std::optional<RevocationEvidence> CrlClient::fetchEvidence(BytesView certificate, BytesView issuer,
                                                           const std::string& prefix) {
  const auto url = extractCrlDpUrl(certificate);
  info(prefix + "CRL DP URL: " + url.value_or("none"));
  if (!url) return std::nullopt;
  // Certificates of one issuer share its CRL, which can be large: it is
  // downloaded once per operation (a failed download is tried again), and
  // each certificate judges it again, now.
  // Only a CRL that verified is kept; a kept one that no longer holds (its
  // next update passed) is forgotten and downloaded again, once.
  std::optional<Bytes> crl = cache_->crlBody(*url);
  bool kept = crl.has_value();
  RevocationEvidence evidence;
  // A cached CRL that verifies needs one round. One that fails is dropped, and the second round
  // downloads and judges a new copy. A download that fails its check ends the loop in whichever
  // round it happens, since asking again at once would gain nothing.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!crl) crl = fetchCrl(*url);
    if (!crl) {
      warn(prefix + "fetch FAILED");
      return std::nullopt;
    }
    // The clock is read for every check, so a cached CRL is judged by the time of this use and not
    // by that of its download.
    evidence = checkCrl(*crl, certificate, issuer, clock_());
    if (evidence.verified) {
      if (!kept) cache_->keepCrlBody(*url, *crl);
      break;
    }
    if (!kept) break;
    cache_->forgetCrlBody(*url);
    crl.reset();
    // Marks the next CRL as a download: it is stored if it verifies and ends the loop if it does
    // not.
    kept = false;
  }
  if (!evidence.verified) {
    warn(prefix + "CRL rejected: " + evidence.reason);
    // A rejected CRL is returned with verified false and its reason, unlike a missing location or
    // failed download, which give nullopt. Callers must test verified before using it.
    return evidence;
  }
  info(prefix + "fetched OK (" + std::to_string(evidence.der.size()) + " bytes)");
  return evidence;
}

CrlResults CrlClient::fetchVerifiedForChain(const std::vector<Bytes>& chain,
                                            const std::set<std::size_t>& ocspCovered) {
  info("CRL: fetchCrlForChain called with " + std::to_string(chain.size()) +
       " certs, ocspCovered=" + setText(ocspCovered));
  ChainRevocation found =
      walkChain(chain, "CRL", ocspCovered,
                [this](BytesView certificate, BytesView issuer, const std::string& prefix) {
                  return fetchEvidence(certificate, issuer, prefix);
                });
  // The count is logged before the next line moves the answers out.
  info("CRL: total CRLs: " + std::to_string(found.answers.size()));
  return {std::move(found.answers), std::move(found.covered), std::move(found.revoked)};
}

std::vector<Bytes> CrlClient::fetchCrlForChain(const std::vector<Bytes>& chain,
                                               const std::set<std::size_t>& ocspCovered) {
  return fetchVerifiedForChain(chain, ocspCovered).crls;
}

// Errors in the certificate are caught here, those inside the extension value in
// parseCrlDpContent. The value is a view into certificate, and the URL returned is a copy.
std::optional<std::string> CrlClient::extractCrlDpUrl(BytesView certificate) {
  std::optional<BytesView> value;
  try {
    value = certfields::extensionValue(certificate, certfields::kOidCrlDistributionPoints);
  } catch (const std::exception& error) {
    warn(std::string("CRL [extractCrlDpUrl] parse error: ") + error.what());
    return std::nullopt;
  }
  if (!value) return std::nullopt;
  return parseCrlDpContent(*value);
}

// The body is returned unexamined, whatever a 200 answer contains; fetchEvidence passes it to
// checkCrl before anything is kept.
std::optional<Bytes> CrlClient::fetchCrl(const std::string& url) {
  try {
    http::Response response = http_->get(url, exchangeLimit_);
    if (response.statusCode != 200) return std::nullopt;
    return std::move(response.body);
  } catch (const std::exception& error) {
    warn("CRL [fetchCrl] error for " + url + ": " + error.what());
    return std::nullopt;
  }
}

}  // namespace velmora::sigcard
