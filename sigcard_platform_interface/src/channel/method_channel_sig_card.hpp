#pragma once

// The default token platform: the generic channel "sigcard". It lists and
// checks but cannot sign; a platform package replaces it.

#include "channel/sig_card_platform.hpp"
#include "channels/app_method_channel.hpp"

namespace velmora::sigcard {

class MethodChannelSigCard final : public SigCardPlatform {
 public:
  explicit MethodChannelSigCard(channels::HostMessenger* messenger = nullptr);

  QCoro::Task<void> initialize() override;
  QCoro::Task<void> dispose() override;
  QCoro::Task<bool> isTokenAvailable() override;
  // Serial numbers come as decimal text on this channel.
  QCoro::Task<std::vector<QesCertificate>> getCertificates() override;
  // Always fails with UnsupportedOperationError.
  QCoro::Task<SigningResult> sign(Bytes pdfBytes, SigningConfig config) override;

 private:
  channels::AppMethodChannel channel_;
};

}  // namespace velmora::sigcard
