/*
 * Walks from one certificate towards its root, one issuer per round, and collects the result in a
 * list that starts with the given certificate. Each round reads the names of the current
 * certificate, then looks for its issuer among earlier downloads, then among the certificates at
 * hand, and last at the location the certificate itself names. Whatever the source,
 * certmatch::issuedBy must confirm the link before the certificate is appended and becomes the
 * current one. The fetch cache carries downloads and candidates from one walk to the next, so
 * useCache has to come before the walks that should share them.
 */
#include "trust/certificate_chain_builder.hpp"

#include "trust/certificate_fields.hpp"
#include "trust/certificate_match.hpp"
#include "trust/engine_log.hpp"

#include <algorithm>
#include <map>

namespace velmora::sigcard {

using enginelog::info;
using enginelog::warn;
namespace {

// Reads the Name at a version 1 position of the certificate. Shape and DER errors become nullopt,
// which lets build compare two names without handling exceptions.
std::optional<std::string> nameAt(BytesView certificate, std::size_t position) {
  try {
    const auto field = certfields::tbsField(certfields::tbsElements(certificate), position);
    // The whole element is passed, header included, because dnToString reads the Name as an
    // element of its own.
    return CertificateChainBuilder::dnToString(field.encoded);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// Members initialise in declaration order, so ownClient_ tests the parameter before http_ moves it
// away. The other way round it would be true for a supplied client too, and useCache would then
// replace that client.
CertificateChainBuilder::CertificateChainBuilder(std::unique_ptr<http::HttpClient> http,
                                                 std::chrono::milliseconds downloadLimit)
    : ownClient_(http == nullptr),
      http_(http ? std::move(http) : http::makeHttpClient()),
      downloadLimit_(downloadLimit),
      cache_(std::make_shared<TrustFetchCache>()) {}

// A null cache leaves the present one in place, so cache_ is never null. A client handed to the
// constructor is kept; one made here is replaced, so that it uses the connections of the new
// cache.
void CertificateChainBuilder::useCache(std::shared_ptr<TrustFetchCache> cache) {
  if (!cache) return;
  cache_ = std::move(cache);
  if (ownClient_) http_ = http::makeHttpClient({}, cache_->connections());
}

void CertificateChainBuilder::dispose() {
  if (http_) http_->close();
}

std::optional<std::string> CertificateChainBuilder::dnToString(BytesView name) {
  try {
    std::string out;
    bool first = true;
    for (const asn1::DerElement& rdn : asn1::readElement(name).children()) {
      for (const asn1::DerElement& attribute : rdn.children()) {
        const auto parts = attribute.children();
        if (parts.size() < 2 || parts[0].tag != asn1::tag::kOid) continue;
        const std::uint8_t type = parts[1].tag;
        if (type != asn1::tag::kUtf8String && type != asn1::tag::kPrintableString &&
            type != asn1::tag::kIa5String) {
          continue;
        }
        // The comma depends on the items written, not on the position, so a skipped first
        // attribute leaves no leading comma.
        if (!first) out += ",";
        first = false;
        out += asn1::decodeOid(parts[0].content) + "=" + std::string(textOf(parts[1].content));
      }
    }
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> CertificateChainBuilder::extractIssuerDn(BytesView certificate) {
  return nameAt(certificate, certfields::kIssuerPosition);
}

std::optional<std::string> CertificateChainBuilder::extractSubjectDn(BytesView certificate) {
  return nameAt(certificate, certfields::kSubjectPosition);
}

// An absent extension, one without a CA Issuers URI and an unreadable certificate all give
// nullopt; for build each of them means there is nothing to download.
std::optional<std::string> CertificateChainBuilder::extractAiaUrl(BytesView certificate) {
  try {
    const auto aia = certfields::extensionValue(certificate, certfields::kOidAuthorityInfoAccess);
    if (!aia) return std::nullopt;
    return certfields::accessLocation(*aia, certfields::kOidAccessCaIssuers);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<Bytes> CertificateChainBuilder::fetchCertificate(const std::string& url) {
  if (auto kept = cache_->certificateBody(url)) return kept;
  try {
    http::Response response = http_->get(url, downloadLimit_);
    if (response.statusCode != 200) return std::nullopt;
    // Kept only once it proved to be the issuer (below): a bad answer is
    // asked again by the next file of a batch, not served to it.
    return std::move(response.body);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Without certificates at hand the walk still tries the candidates of the cache.
std::vector<Bytes> CertificateChainBuilder::build(const Bytes& certificate) {
  return build(certificate, {});
}

std::vector<Bytes> CertificateChainBuilder::build(const Bytes& certificate,
                                                  const std::vector<Bytes>& atHand) {
  std::vector<Bytes> chain{certificate};
  std::map<std::string, Bytes> known;
  std::vector<Bytes> candidates = atHand;
  for (Bytes& candidate : cache_->candidateIssuers()) candidates.push_back(std::move(candidate));
  try {
    Bytes current = certificate;
    // Every round appends one certificate or ends the loop, so step is also the index of current
    // in chain, and ten rounds give at most 11 elements. The limit also stops CAs that certified
    // each other, whose names differ in every round.
    for (int step = 0; step < kMaxSteps; ++step) {
      const auto issuer = extractIssuerDn(current);
      const auto subject = extractSubjectDn(current);
      if (issuer == subject) break;  // self-issued, or neither name readable
      if (issuer) {
        const auto found = known.find(*issuer);
        if (found != known.end() && found->second != current &&
            certmatch::issuedBy(current, found->second)) {
          chain.push_back(found->second);
          current = found->second;
          continue;
        }
        // A certificate at hand enters only as the current one's issuer, by
        // name and signature, exactly as a download would.
        const auto supplied =
            std::find_if(candidates.begin(), candidates.end(), [&](const Bytes& candidate) {
              // The text comparison comes first because it is cheap; a signature is verified only
              // for a candidate whose subject fits.
              return candidate != current && extractSubjectDn(candidate) == issuer &&
                     certmatch::issuedBy(current, candidate);
            });
        if (supplied != candidates.end()) {
          info("Chain: the issuer of certificate " + std::to_string(step) +
               " was at hand; nothing downloaded");
          chain.push_back(*supplied);
          current = *supplied;
          continue;
        }
      }
      const auto url = extractAiaUrl(current);
      if (!url) break;
      const auto body = fetchCertificate(*url);
      if (!body) break;
      // Only the issuer itself may enter the chain (and from it the CMS and
      // the DSS): a body that is not one certificate, or a certificate whose
      // key does not verify the current one, ends the walk.
      auto downloaded = certmatch::certificateFromBody(*body);
      if (!downloaded) {
        enginelog::warn("Chain: the CA issuers download from " + *url + " is not a certificate");
        break;
      }
      if (!certmatch::issuedBy(current, *downloaded)) {
        enginelog::warn("Chain: the certificate from " + *url + " did not issue its child");
        break;
      }
      // The body is stored as received, so a later walk that takes it from the cache parses and
      // verifies it again like a new download.
      cache_->keepCertificateBody(*url, *body);
      chain.push_back(*downloaded);
      // This copy has to be made before the next line moves the certificate out.
      if (const auto name = extractSubjectDn(*downloaded)) known[*name] = *downloaded;
      current = std::move(*downloaded);
    }
  } catch (const std::exception&) {
    // The walk ends; what was found stands.
  }
  return chain;
}

}  // namespace velmora::sigcard
