#pragma once

// The token platform: what the application asks of the token, behind one
// replaceable process-wide implementation. Every operation is a coroutine on
// the UI thread's event loop.

#include "bytes/bytes.hpp"
#include "models/qes_certificate.hpp"
#include "models/signing_config.hpp"
#include "models/signing_result.hpp"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace velmora::sigcard {

class SigCardPlatform {
 public:
  virtual ~SigCardPlatform() = default;

  // The implementation in use: a MethodChannelSigCard until replaced. Only a
  // SigCardPlatform can be set (the type says so); null is refused.
  static std::shared_ptr<SigCardPlatform> instance();
  static void setInstance(std::shared_ptr<SigCardPlatform> platform);

  virtual QCoro::Task<void> initialize() = 0;
  virtual QCoro::Task<void> dispose() = 0;
  virtual QCoro::Task<bool> isTokenAvailable() = 0;
  virtual QCoro::Task<std::vector<QesCertificate>> getCertificates() = 0;
  virtual QCoro::Task<SigningResult> sign(Bytes pdfBytes, SigningConfig config) = 0;
  // The PIN attempts left on the card of this key; absent when unknown.
  virtual QCoro::Task<std::optional<int>> getPinRetryCount(Bytes keyId);
  // A signing session: from begin to end, the signatures with this key share
  // one login, so a batch asks the PIN once. The end logs out and forgets
  // the PIN; a platform without sessions logs in for each signature.
  virtual QCoro::Task<void> beginSigningSession(Bytes keyId);
  virtual QCoro::Task<void> endSigningSession();

 protected:
  SigCardPlatform() = default;
};

}  // namespace velmora::sigcard
