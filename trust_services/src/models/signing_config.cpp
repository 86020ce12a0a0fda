/*
 * Settles which time-stamping URL a signing operation uses and refuses one that is not http or
 * https. An explicit URL wins, then the environment variable, then the build's default.
 */
#include "models/signing_config.hpp"

#include "exceptions/usage_errors.hpp"
#include "http/url.hpp"

#include <cstdlib>

#ifndef VELMORA_DEFAULT_TSA_URL
#error "VELMORA_DEFAULT_TSA_URL must be set by the build"
#endif

namespace velmora::sigcard {

SigningConfig::SigningConfig(QesCertificate certificate, Bytes badgeImage,
                             std::optional<PageRect> signatureRect, std::optional<int> pageIndex,
                             std::optional<std::string> tsaUrl)
    : certificate_(std::move(certificate)),
      tsaUrl_(tsaUrl ? std::move(*tsaUrl) : defaultTsaUrl()),
      badgeImage_(std::move(badgeImage)),
      signatureRect_(signatureRect),
      pageIndex_(pageIndex) {
  // The check runs on the chosen URL, so a bad value from the environment is refused like a bad
  // argument.
  if (!http::isHttpUrl(tsaUrl_)) {
    throw ArgumentError("tsaUrl", "Must be a valid HTTP or HTTPS URL", tsaUrl_);
  }
}

std::string SigningConfig::defaultTsaUrl() {
  // A variable that is set but empty counts as unset.
  if (const char* fromEnvironment = std::getenv("VELMORA_TSA_URL");
      fromEnvironment != nullptr && *fromEnvironment != '\0') {
    return fromEnvironment;
  }
  return VELMORA_DEFAULT_TSA_URL;
}

}  // namespace velmora::sigcard
