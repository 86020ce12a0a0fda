#pragma once

// The token platform of Windows: the channel "sigcard_windows" to the native
// token plugin, and the signing engine with the plugin's signature as its
// signing function.

#include "channel/sig_card_platform.hpp"
#include "channels/app_method_channel.hpp"
#include "engine/pdf_signer.hpp"

#include <QObject>

#include <memory>
#include <stop_token>

namespace velmora::sigcard {

class WorkerThreads;

class SigcardWindows final : public SigCardPlatform {
 public:
  // `engineOptions` reach every engine this platform creates (tests set the clock).
  explicit SigcardWindows(channels::HostMessenger* messenger = nullptr,
                          EngineOptions engineOptions = {});
  ~SigcardWindows() override;

  // Makes a SigcardWindows the platform instance; called once at start-up by
  // the plugin registration. A failure is printed and start-up goes on.
  static void registerWith(channels::HostMessenger* messenger = nullptr);

  // Concurrent calls share one "initialize" on the channel; after a failure
  // the next call tries again.
  QCoro::Task<void> initialize() override;
  QCoro::Task<void> dispose() override;
  QCoro::Task<bool> isTokenAvailable() override;
  QCoro::Task<std::vector<QesCertificate>> getCertificates() override;
  // The engine prepares the signing on a worker thread, signData asks the
  // token from here, on the UI thread, and the engine finishes on a worker.
  // The engine is disposed on a worker on every path.
  QCoro::Task<SigningResult> sign(Bytes pdfBytes, SigningConfig config) override;
  QCoro::Task<std::optional<int>> getPinRetryCount(Bytes keyId) override;
  // "beginSigningSession" and "endSigningSession" on the channel.
  QCoro::Task<void> beginSigningSession(Bytes keyId) override;
  QCoro::Task<void> endSigningSession() override;

  // The raw signature value of `data` (a SHA-256 digest) by the token key
  // `keyId`; the plugin's error replies become the SigCardException family.
  QCoro::Task<Bytes> signData(Bytes data, Bytes keyId);

 private:
  struct PendingInitialization;

  channels::AppMethodChannel channel_;
  EngineOptions engineOptions_;
  // Where workers post their calls to the UI thread; destroyed first.
  std::unique_ptr<QObject> uiContext_;
  // Signing workers, joined when the platform goes away.
  std::unique_ptr<WorkerThreads> workers_;
  // Requested when the platform goes: a signing waiting for the token gives
  // up at once and none asks the token after it.
  std::stop_source closing_;
  std::shared_ptr<PendingInitialization> pending_;
  bool initialized_ = false;
};

}  // namespace velmora::sigcard
