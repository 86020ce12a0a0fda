#pragma once

#include "bytes/bytes.hpp"
#include "models/qes_certificate.hpp"

#include <optional>
#include <string>

namespace velmora::sigcard {

// A rectangle on a page in PDF points, origin at the page's top left, y growing downward.
struct PageRect {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;

  double right() const { return left + width; }
  double bottom() const { return top + height; }
  friend bool operator==(const PageRect&, const PageRect&) = default;
};

// The input of one signing operation.
class SigningConfig {
 public:
  // Construction fails with ArgumentError ("tsaUrl", "Must be a valid HTTP or HTTPS URL")
  // when the time-stamping URL is not an http or https URL. `tsaUrl` is left empty
  // by ordinary callers, who get the default service.
  SigningConfig(QesCertificate certificate, Bytes badgeImage,
                std::optional<PageRect> signatureRect = std::nullopt,
                std::optional<int> pageIndex = std::nullopt,
                std::optional<std::string> tsaUrl = std::nullopt);

  // The build's default time-stamping service, unless VELMORA_TSA_URL is set in the
  // environment (tests and the offline demo point it at a local service).
  static std::string defaultTsaUrl();

  const QesCertificate& certificate() const { return certificate_; }
  const std::string& tsaUrl() const { return tsaUrl_; }
  int tsaMaxAttempts() const { return 3; }
  int tsaTimeoutSeconds() const { return 30; }
  const Bytes& badgeImage() const { return badgeImage_; }
  const std::optional<PageRect>& signatureRect() const { return signatureRect_; }
  std::optional<int> pageIndex() const { return pageIndex_; }
  // The password that opens a protected document; empty for most. Held in
  // memory only for the signing, never written or logged.
  const std::string& documentPassword() const { return documentPassword_; }
  void setDocumentPassword(std::string password) { documentPassword_ = std::move(password); }

 private:
  QesCertificate certificate_;
  std::string tsaUrl_;
  Bytes badgeImage_;
  std::optional<PageRect> signatureRect_;
  std::optional<int> pageIndex_;
  std::string documentPassword_;
};

}  // namespace velmora::sigcard
