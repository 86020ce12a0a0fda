#include "update_events.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace tessel_app_updater {

using velmora::channels::EncodableMap;
using velmora::channels::EncodableValue;

namespace {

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

void onReady(const char* version, const char* filePath) {
  auto e = event("updateReadyToInstall");
  e[EncodableValue("version")] = EncodableValue(text(version));
  // Where the verified archive is, for the application to show (ours only).
  if (filePath != nullptr) e[EncodableValue("filePath")] = EncodableValue(std::string(filePath));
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
    api.setReadyCallback(&onReady);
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
