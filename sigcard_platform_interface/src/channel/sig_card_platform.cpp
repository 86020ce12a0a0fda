/*
 * Holds the process-wide platform behind a mutex, creating the default on first use, and supplies
 * do-nothing defaults for the optional operations.
 */
#include "channel/sig_card_platform.hpp"

#include "channel/method_channel_sig_card.hpp"
#include "exceptions/usage_errors.hpp"

#include <mutex>

namespace velmora::sigcard {
namespace {

std::mutex gMutex;
std::shared_ptr<SigCardPlatform> gInstance;

}  // namespace

std::shared_ptr<SigCardPlatform> SigCardPlatform::instance() {
  // The lock spans test and creation, so concurrent first callers share one object. The returned
  // copy keeps that object alive even if setInstance() replaces it.
  std::lock_guard lock(gMutex);
  if (!gInstance) gInstance = std::make_shared<MethodChannelSigCard>();
  return gInstance;
}

void SigCardPlatform::setInstance(std::shared_ptr<SigCardPlatform> platform) {
  if (!platform) throw ArgumentError("instance", "Must be a SigCardPlatform", "null");
  std::lock_guard lock(gMutex);
  gInstance = std::move(platform);
}

QCoro::Task<std::optional<int>> SigCardPlatform::getPinRetryCount(Bytes) { co_return std::nullopt; }

QCoro::Task<void> SigCardPlatform::beginSigningSession(Bytes) { co_return; }

QCoro::Task<void> SigCardPlatform::endSigningSession() { co_return; }

}  // namespace velmora::sigcard
