#pragma once

// The token as the application's services see it: static operations over the
// platform instance in use.

#include "channel/sig_card_platform.hpp"

namespace velmora::sigcard {

class SigCard {
 public:
  SigCard() = delete;

  static QCoro::Task<void> initialize();
  static QCoro::Task<void> dispose();
  static QCoro::Task<bool> isTokenAvailable();
  // The token's signing certificates (non-repudiation).
  static QCoro::Task<std::vector<QesCertificate>> getCertificates();
  static QCoro::Task<SigningResult> sign(Bytes pdfBytes, SigningConfig config);
  // One login for the signatures with this key until endSigningSession.
  static QCoro::Task<void> beginSigningSession(Bytes keyId);
  static QCoro::Task<void> endSigningSession();
};

}  // namespace velmora::sigcard
