/*
 * Runs update checks on a worker thread that sleeps until one is requested or the interval has
 * passed. Setters may be called from other threads: they change the settings under one mutex, and
 * those that affect the schedule wake the worker. A check first copies what it needs, then works
 * without the lock through feed, version comparison, download and signature, and writes the
 * archive last. Results and failures go out through callbacks on the worker thread. Nothing is
 * checked until init has started the worker; cleanup stops it and waits for it.
 */
#include "sparkle_updater.hpp"

#include "appcast.hpp"
#include "http/http_client.hpp"
#include "http/url.hpp"
#include "update_download.hpp"
#include "update_signature.hpp"

#include <cstdlib>
#include <fstream>

namespace velmora::winsparkle {
namespace {

// Limits of 1 MiB for the feed and 512 MiB for the archive, each given to the client that fetches
// it; the archive is held in memory until it is verified.
constexpr std::size_t kMaxFeedBytes = std::size_t{1} << 20;
constexpr std::size_t kMaxArchiveBytes = std::size_t{512} << 20;
constexpr std::chrono::seconds kFeedTimeout{30};
constexpr std::chrono::minutes kArchiveTimeout{30};

// Updates travel over TLS; plain http is only for a feed on this machine
// (tests and the offline demo).
bool allowedUpdateUrl(const std::string& url) {
  const auto parsed = http::parseUrl(url);
  if (!parsed) return false;
  if (parsed->scheme == "https") return true;
  if (parsed->scheme != "http") return false;
  const std::string& host = parsed->host;
  // Compared as whole names, so a host that merely begins with "localhost" does not pass.
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

}  // namespace

SparkleUpdater& SparkleUpdater::instance() {
  // Built on the first call. The worker is the last member declared, so at exit it is stopped and
  // joined before the mutex and settings it uses are destroyed.
  static SparkleUpdater updater;
  return updater;
}

void SparkleUpdater::setAppcastUrl(std::string url) {
  std::lock_guard lock(mutex_);
  url_ = std::move(url);
}

bool SparkleUpdater::setPublicKey(std::string_view base64) {
  auto key = decodeEdPublicKey(base64);
  std::lock_guard lock(mutex_);
  // A key that does not decode leaves the earlier one in place.
  if (!key) return false;
  publicKey_ = std::move(key);
  return true;
}

void SparkleUpdater::setInterval(int seconds) {
  // Values below the minimum are ignored, not raised to it: 3599 keeps the old interval.
  if (seconds < kMinimumIntervalSeconds) return;
  std::lock_guard lock(mutex_);
  interval_ = std::chrono::seconds(seconds);
  // The changed number tells the waiting worker to work out its due time again.
  ++settingsGeneration_;
  wake_.notify_all();
}

void SparkleUpdater::setAutomatic(bool enabled) {
  std::lock_guard lock(mutex_);
  automatic_ = enabled;
  ++settingsGeneration_;
  wake_.notify_all();
}

void SparkleUpdater::setCurrentVersion(std::string version) {
  std::lock_guard lock(mutex_);
  // An empty version would not compare as a number, so "0" stands in and a feed's "0.1" counts as
  // newer.
  currentVersion_ = version.empty() ? std::string("0") : std::move(version);
}

void SparkleUpdater::init() {
  std::lock_guard lock(mutex_);
  // Calling again while the worker exists does nothing; after cleanup a new one can be started.
  if (worker_.joinable()) return;
  worker_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
}

void SparkleUpdater::requestCheck() {
  std::lock_guard lock(mutex_);
  // A flag, not a counter: requests made before the worker takes it lead to one check. One made
  // before init waits for the worker to start.
  checkRequested_ = true;
  wake_.notify_all();
}

void SparkleUpdater::cleanup() {
  // The thread is moved out under the lock but joined without it, because the worker needs the
  // mutex to leave its wait and joining with it held would deadlock. Do not call this from a
  // callback: the worker would be joining itself.
  std::jthread worker;
  {
    std::lock_guard lock(mutex_);
    worker = std::move(worker_);
    // Drops a waiting request, so that a later init does not carry it out.
    checkRequested_ = false;
  }
  if (worker.joinable()) {
    // The stop request ends the worker's timed wait and also reaches the HTTP clients, which are
    // given the same token.
    worker.request_stop();
    worker.join();
  }
}

std::filesystem::path SparkleUpdater::lastCheckFile() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::filesystem::path base;
  // An empty variable counts as unset. Without a usable HOME either, the path starts at the
  // current directory.
  if (state != nullptr && *state != '\0') {
    base = state;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home != nullptr && *home != '\0' ? home : ".") / ".local/state";
  }
  return base / "velmora-pdf-signer" / "last-update-check";
}

std::optional<SparkleUpdater::Clock::time_point> SparkleUpdater::readLastCheck() const {
  std::ifstream in(lastCheckFile());
  long long seconds = 0;
  // A missing or unreadable time counts as no check yet, which makes an automatic check due at
  // once.
  if (!(in >> seconds)) return std::nullopt;
  return Clock::time_point(std::chrono::seconds(seconds));
}

void SparkleUpdater::writeLastCheck(Clock::time_point at) const {
  // Failing to create the folder or write the file does not stop the check; the time is then just
  // not kept for the next run.
  std::error_code ignored;
  std::filesystem::create_directories(lastCheckFile().parent_path(), ignored);
  std::ofstream out(lastCheckFile(), std::ios::trunc);
  out << std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count() << '\n';
}

SparkleCallbacks SparkleUpdater::callbacksCopy() {
  std::lock_guard lock(mutex_);
  return callbacks_;
}

void SparkleUpdater::run(std::stop_token stop) {
  std::optional<Clock::time_point> lastCheck = readLastCheck();
  while (!stop.stop_requested()) {
    std::unique_lock lock(mutex_);
    // Read under the lock that the wait releases, so a setting changed from here on is noticed.
    // With an interval of 86400, a check at 10:00 makes the next one due 24 hours later.
    const unsigned generation = settingsGeneration_;
    // Without automatic checks only a request (or new settings) wakes the thread.
    const auto due = !automatic_ ? Clock::now() + std::chrono::hours(24 * 365)
                     : lastCheck ? *lastCheck + interval_
                                 : Clock::now();
    // True for a request or new settings, false when the due time has come or a stop was asked
    // for.
    const bool woken = wake_.wait_until(
        lock, stop, due, [&] { return checkRequested_ || settingsGeneration_ != generation; });
    if (stop.stop_requested()) return;
    // New settings give a new due time; without automatic checks only a request counts.
    if (!checkRequested_ && (woken || !automatic_)) continue;
    checkRequested_ = false;
    // The check takes the mutex itself, and it is not recursive; setters would also block for the
    // length of a download.
    lock.unlock();
    // Noted before the check, so one that fails counts too and the next automatic try waits a full
    // interval instead of following at once.
    lastCheck = Clock::now();
    writeLastCheck(*lastCheck);
    check(stop);
  }
}

void SparkleUpdater::fail(const SparkleCallbacks& callbacks, const std::string& message) {
  if (callbacks.errorMessage) callbacks.errorMessage(message.c_str());
  if (callbacks.error) callbacks.error();
}

// Each failure ends the check with one report through fail, except when the updater is being
// stopped.
void SparkleUpdater::check(std::stop_token stop) {
  std::string url;
  std::optional<Bytes> key;
  std::string current;
  {
    // With copies, a setting changed during a long download takes effect in the next check. The
    // block ends before callbacksCopy, which locks the same mutex.
    std::lock_guard lock(mutex_);
    url = url_;
    key = publicKey_;
    current = currentVersion_;
  }
  const SparkleCallbacks callbacks = callbacksCopy();
  if (!key) return fail(callbacks, "No update signing key is set");
  if (!allowedUpdateUrl(url)) return fail(callbacks, "The update feed URL is not an https URL");
  try {
    // The feed says which version an archive is: it must not come in clear
    // text from elsewhere, so a redirect may only lead to https.
    http::CurlHttpClient feedClient(kMaxFeedBytes, stop);
    http::Request feedRequest;
    feedRequest.url = url;
    feedRequest.timeout = kFeedTimeout;
    feedRequest.httpsRedirectsOnly = true;
    const http::Response feed = feedClient.send(feedRequest);
    if (feed.statusCode != 200) {
      return fail(callbacks, "The update feed answered HTTP " + std::to_string(feed.statusCode));
    }
    const auto newest = newestItem(parseAppcast(
        std::string_view(reinterpret_cast<const char*>(feed.body.data()), feed.body.size())));
    // An equal version is not an update: with "1.2" running, "1.2.0" is reported as not found.
    if (!newest || compareVersions(newest->version, current) <= 0) {
      if (callbacks.notFound) callbacks.notFound(current.c_str());
      if (callbacks.didNotFind) callbacks.didNotFind();
      return;
    }
    // Reported before the download URL and signature are looked at, so an error may still follow.
    if (callbacks.found) callbacks.found(newest->version.c_str(), newest->url.c_str());
    if (callbacks.didFind) callbacks.didFind();
    // This URL comes from the feed's content, so the check of the feed's own URL says nothing
    // about it.
    if (!allowedUpdateUrl(newest->url)) {
      return fail(callbacks, "The update's download URL is not an https URL");
    }
    if (newest->edSignature.empty()) return fail(callbacks, "The update is not signed");
    // Spares a download that is bound to be refused; when the feed gives no length, the client's
    // limit still applies.
    if (newest->length && *newest->length > kMaxArchiveBytes) {
      return fail(callbacks, "The update is larger than an update may be");
    }

    http::Request request;
    request.url = newest->url;
    request.timeout = kArchiveTimeout;
    request.httpsRedirectsOnly = true;
    request.onDownloadProgress = [&](std::uint64_t received, std::uint64_t total) {
      // A total of 0 falls back to the feed's length; if that is absent too, no progress is
      // reported.
      if (total == 0 && newest->length) total = *newest->length;
      if (callbacks.progress && total > 0) {
        callbacks.progress(
            std::min(1.0, static_cast<double>(received) / static_cast<double>(total)));
      }
    };
    http::CurlHttpClient archiveClient(kMaxArchiveBytes, stop);
    const http::Response archive = archiveClient.send(request);
    if (archive.statusCode != 200) {
      return fail(callbacks,
                  "The update download answered HTTP " + std::to_string(archive.statusCode));
    }
    if (newest->length && *newest->length != archive.body.size()) {
      return fail(callbacks, "The downloaded update has " + std::to_string(archive.body.size()) +
                                 " bytes; the feed announced " + std::to_string(*newest->length));
    }
    // Verified before anything reaches the disk: a tampered archive is never
    // written. The digest is of these bytes in memory; the file is only where
    // they were put, in a folder others can write to.
    const auto digest = verifiedSha256(*key, archive.body, newest->edSignature);
    if (!digest) return fail(callbacks, "The update's signature does not verify; it was discarded");
    const auto path = writeNewFile(downloadDirectory(), safeArchiveName(newest->url), archive.body);
    // Completes the progress even when no total was known during the download.
    if (callbacks.progress) callbacks.progress(1.0);
    if (callbacks.verified) {
      // The pointers lead into local objects, so a callback must copy what it wants to keep.
      callbacks.verified(newest->version.c_str(), path.c_str(), digest->data(), digest->size());
    }
    if (callbacks.ready) callbacks.ready(newest->version.c_str(), path.c_str());
  } catch (const std::exception& error) {
    if (stop.stop_requested()) return;  // shutting down: nobody waits for the answer
    fail(callbacks, error.what());
  }
}

}  // namespace velmora::winsparkle
