#include "update_events.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tessel_app_updater {

using velmora::channels::EncodableMap;
using velmora::channels::EncodableValue;

namespace {

constexpr std::size_t kSha256Size = 32;

struct Shared {
  std::mutex mutex;
  std::unique_ptr<velmora::channels::EventSink> sink;
  std::string feedUrl;
  std::string currentVersion;
  int lastPercent = -1;
};

Shared& shared() {
  static Shared state;
  return state;
}

std::string text(const char* value) { return value != nullptr ? value : ""; }

EncodableMap event(const char* type) {
  return EncodableMap{{EncodableValue("type"), EncodableValue(type)}};
}

void onFound(const char* version, const char* url) {
  {
    // A download follows: its progress starts from nothing, whoever started the check.
    std::lock_guard lock(shared().mutex);
    shared().lastPercent = -1;
  }
  auto e = event("updateAvailable");
  e[EncodableValue("version")] = EncodableValue(text(version));
  // Without a URL the event says so by lacking it; the application refuses it.
  if (url != nullptr) e[EncodableValue("downloadUrl")] = EncodableValue(std::string(url));
  UpdateEvents::post(std::move(e));
}

// Progress arrives many times a second; whole percents are enough to show it.
void onProgress(double progress) {
  if (!std::isfinite(progress)) return;
  const int percent = static_cast<int>(std::floor(std::clamp(progress, 0.0, 1.0) * 100.0));
  {
    std::lock_guard lock(shared().mutex);
    if (percent == shared().lastPercent) return;
    shared().lastPercent = percent;
  }
  auto e = event("updateDownloadProgress");
  e[EncodableValue("progress")] = EncodableValue(static_cast<double>(percent) / 100.0);
  UpdateEvents::post(std::move(e));
}

EncodableMap readyEvent(const char* version, const char* filePath) {
  auto e = event("updateReadyToInstall");
  e[EncodableValue("version")] = EncodableValue(text(version));
  // Where the verified archive is, for the application to show (ours only).
  if (filePath != nullptr) e[EncodableValue("filePath")] = EncodableValue(std::string(filePath));
  return e;
}

// A library of ours without the verified callback: the event has no digest,
// and the application installs nothing on its word.
void onReady(const char* version, const char* filePath) {
  UpdateEvents::post(readyEvent(version, filePath));
}

// The digest travels as the framework took it from the bytes it verified; a
// malformed one is left out rather than passed on, which refuses the install.
void onVerified(const char* version, const char* filePath, const unsigned char* sha256,
                std::size_t sha256Size) {
  auto e = readyEvent(version, filePath);
  if (sha256 != nullptr && sha256Size == kSha256Size) {
    e[EncodableValue("sha256")] =
        EncodableValue(std::vector<std::uint8_t>(sha256, sha256 + sha256Size));
  }
  UpdateEvents::post(std::move(e));
}

void onErrorMessage(const char* message) {
  auto e = event("updateError");
  e[EncodableValue("message")] = EncodableValue(text(message));
  UpdateEvents::post(std::move(e));
}

void onNotFound(const char* current) {
  auto e = event("noUpdateAvailable");
  e[EncodableValue("currentVersion")] = EncodableValue(text(current));
  UpdateEvents::post(std::move(e));
}

// WinSparkle's own callbacks say only what happened; its window shows the rest.
void WIN_SPARKLE_CALL onPlainError() { onErrorMessage("The update check failed"); }
void WIN_SPARKLE_CALL onPlainNotFound() {
  std::string current;
  {
    std::lock_guard lock(shared().mutex);
    current = shared().currentVersion;
  }
  onNotFound(current.c_str());
}
void WIN_SPARKLE_CALL onPlainFound() {
  std::string feed;
  {
    std::lock_guard lock(shared().mutex);
    feed = shared().feedUrl;
  }
  onFound("", feed.c_str());
}

}  // namespace

void UpdateEvents::connect(const WinSparkleApi& api, std::string feedUrl,
                           std::string currentVersion) {
  {
    std::lock_guard lock(shared().mutex);
    shared().feedUrl = std::move(feedUrl);
    shared().currentVersion = std::move(currentVersion);
  }
  if (api.hasDataCallbacks()) {
    api.setFoundCallback(&onFound);
    api.setProgressCallback(&onProgress);
    // One of the two, never both: each would announce the same update.
    if (api.setUpdateVerifiedCallback != nullptr) {
      api.setUpdateVerifiedCallback(&onVerified);
    } else {
      api.setReadyCallback(&onReady);
    }
    api.setErrorMessageCallback(&onErrorMessage);
    api.setNotFoundCallback(&onNotFound);
  } else {
    api.setErrorCallback(&onPlainError);
    api.setDidFindUpdateCallback(&onPlainFound);
    api.setDidNotFindUpdateCallback(&onPlainNotFound);
  }
}

void UpdateEvents::attach(std::unique_ptr<velmora::channels::EventSink> sink) {
  std::lock_guard lock(shared().mutex);
  shared().sink = std::move(sink);
}

void UpdateEvents::detach() {
  std::lock_guard lock(shared().mutex);
  shared().sink.reset();
}

void UpdateEvents::post(EncodableMap e) {
  std::lock_guard lock(shared().mutex);
  // A new check starts its progress from nothing again.
  for (const auto& [key, value] : e) {
    const auto* name = key.getIf<std::string>();
    const auto* type = value.getIf<std::string>();
    if (name != nullptr && *name == "type" && type != nullptr && *type == "checkStarted") {
      shared().lastPercent = -1;
    }
  }
  if (shared().sink) shared().sink->success(EncodableValue(std::move(e)));
}

}  // namespace tessel_app_updater
