#pragma once

// The command-line signer on a real token: the same path as the desktop
// program (the token plugin behind its channel, our Windows-API layer over
// PKCS#11 and pcsc-lite, SigCard and its engine), driven on a Qt event loop of
// its own. The key never leaves the token; the PIN comes from the terminal
// (no echo) or, for automation, from an environment variable.

#include "models/qes_certificate.hpp"
#include "models/signing_config.hpp"
#include "models/signing_result.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::cli {

struct TokenOptions {
  std::string modulePath;  // empty: VELMORA_PKCS11_MODULE or the build's default
  std::string pinEnv;      // empty: ask on the terminal
};

class TokenSession {
 public:
  // Needs a QCoreApplication; throws when the token platform does not start.
  explicit TokenSession(const TokenOptions& options);
  ~TokenSession();
  TokenSession(const TokenSession&) = delete;
  TokenSession& operator=(const TokenSession&) = delete;

  std::vector<sigcard::QesCertificate> certificates();
  // The signatures with this certificate's key share one login (one PIN)
  // until the session ends.
  void beginSigningSession(const sigcard::QesCertificate& certificate);
  sigcard::SigningResult sign(Bytes pdf, const sigcard::SigningConfig& config);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The serial number as the listing prints it: upper-case hex.
std::string serialHex(const sigcard::QesCertificate& certificate);

}  // namespace velmora::cli
