/*
 * Collects CRLs over HTTP for a certificate chain. For a certificate that needs one, the client
 * reads the distribution points extension, walks its DER down to the first http or https URI and
 * downloads from there. Parse and download errors become log lines and an empty optional, so one
 * bad certificate does not keep the rest of the chain from being tried.
 */
#include "signing/crl_client.hpp"

#include "dev_log.hpp"
#include "signing/certificate_fields.hpp"

namespace velmora::sigcard {
namespace {

constexpr std::string_view kLog = "sigcard";

void warn(const std::string& message) { devlog::warning(message, kLog); }
void info(const std::string& message) { devlog::log(message, kLog); }

std::string setText(const std::set<std::size_t>& indices) {
  std::string out = "{";
  for (auto it = indices.begin(); it != indices.end(); ++it) {
    if (it != indices.begin()) out += ", ";
    out += std::to_string(*it);
  }
  return out + "}";
}

// The first http(s) URI in a run of GeneralName-like objects; [0] wrappers
// (such as the fullName choice) are searched through.
std::optional<std::string> extractUriFromGeneralNames(BytesView run) {
  try {
    for (const asn1::DerElement& element : asn1::readElements(run)) {
      if (element.tag == asn1::tag::contextConstructed(0)) {
        if (auto uri = extractUriFromGeneralNames(element.content)) return uri;
      } else if (element.tag == asn1::tag::contextPrimitive(6)) {
        // Tag [6] is the URI choice of GeneralName; a URI with another scheme, such as ldap, is
        // passed over and the search goes on.
        const std::string_view uri = textOf(element.content);
        if (uri.starts_with("http://") || uri.starts_with("https://")) return std::string(uri);
      }
    }
  } catch (const std::exception& error) {
    warn(std::string("CRL [extractUri] error: ") + error.what());
  }
  return std::nullopt;
}

// Descends from the list of distribution points into the [0] field of each, which holds the
// point's name. For a full name the path to the URI is SEQUENCE, SEQUENCE, [0], [0], [6], and
// extractUriFromGeneralNames takes the last two steps. Other fields are skipped, so a name in the
// CRL issuer field [2] is not taken for a location.
std::optional<std::string> parseCrlDpContent(BytesView value) {
  try {
    const asn1::DerElement points = asn1::readElement(value);
    for (const asn1::DerElement& point : points.children()) {
      if (point.tag != asn1::tag::kSequence) continue;
      for (const asn1::DerElement& field : point.children()) {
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

CrlClient::CrlClient(std::unique_ptr<http::HttpClient> http,
                     std::chrono::milliseconds exchangeLimit)
    : http_(http ? std::move(http) : http::makeHttpClient()), exchangeLimit_(exchangeLimit) {}

void CrlClient::dispose() {
  if (http_) http_->close();
}

// The result is not aligned with the chain: a skipped or failed certificate leaves no placeholder.
// With four certificates and ocspCovered {1}, indices 0 and 2 are tried, so at most two CRLs come
// back.
std::vector<Bytes> CrlClient::fetchCrlForChain(const std::vector<Bytes>& chain,
                                               const std::set<std::size_t>& ocspCovered) {
  info("CRL: fetchCrlForChain called with " + std::to_string(chain.size()) +
       " certs, ocspCovered=" + setText(ocspCovered));
  std::vector<Bytes> crls;
  if (chain.size() < 2) return crls;
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
    const std::string prefix = "CRL: cert[" + std::to_string(i) + "] ";
    if (ocspCovered.contains(i)) {
      info(prefix + "skipped (OCSP covered)");
      continue;
    }
    const auto url = extractCrlDpUrl(chain[i]);
    info(prefix + "CRL DP URL: " + url.value_or("none"));
    if (!url) continue;
    auto crl = fetchCrl(*url);
    if (!crl) {
      warn(prefix + "fetch FAILED");
      continue;
    }
    info(prefix + "fetched OK (" + std::to_string(crl->size()) + " bytes)");
    crls.push_back(std::move(*crl));
  }
  info("CRL: total CRLs: " + std::to_string(crls.size()));
  return crls;
}

// Gives nullopt both when reading the extension throws, which is logged, and when no extension is
// found, which is not.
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

// A status other than 200 gives nullopt without a log line here; fetchCrlForChain logs the failure
// with the certificate's index. A 200 with an empty body still counts as fetched.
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
