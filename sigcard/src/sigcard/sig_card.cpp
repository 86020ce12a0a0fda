#include "sigcard/sig_card.hpp"

namespace velmora::sigcard {

// Each holds the platform for the length of its call, so a replacement of the
// instance meanwhile does not pull it away.

QCoro::Task<void> SigCard::initialize() {
  const auto platform = SigCardPlatform::instance();
  co_await platform->initialize();
}

QCoro::Task<void> SigCard::dispose() {
  const auto platform = SigCardPlatform::instance();
  co_await platform->dispose();
}

QCoro::Task<bool> SigCard::isTokenAvailable() {
  const auto platform = SigCardPlatform::instance();
  co_return co_await platform->isTokenAvailable();
}

QCoro::Task<std::vector<QesCertificate>> SigCard::getCertificates() {
  const auto platform = SigCardPlatform::instance();
  co_return co_await platform->getCertificates();
}

QCoro::Task<SigningResult> SigCard::sign(Bytes pdfBytes, SigningConfig config) {
  const auto platform = SigCardPlatform::instance();
  co_return co_await platform->sign(std::move(pdfBytes), std::move(config));
}

QCoro::Task<void> SigCard::beginSigningSession(Bytes keyId) {
  const auto platform = SigCardPlatform::instance();
  co_await platform->beginSigningSession(std::move(keyId));
}

QCoro::Task<void> SigCard::endSigningSession() {
  const auto platform = SigCardPlatform::instance();
  co_await platform->endSigningSession();
}

}  // namespace velmora::sigcard
