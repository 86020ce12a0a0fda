/*
 * Builds one entry per log call, prints it to stderr unless that is switched off, and hands it to
 * each live capture, which stores a copy. Captures add their own address to a process-wide list on
 * construction and remove it on destruction. The registry mutex guards that list and the printing;
 * each capture's own mutex guards its entries. Where both are held, the registry mutex is taken
 * first.
 */
#include "devlog/dev_log.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace velmora::devlog {

struct Capture::State {
  mutable std::mutex mutex;
  std::vector<Entry> entries;
};

namespace {

std::mutex& registryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<Capture*>& activeCaptures() {
  static std::vector<Capture*> captures;
  return captures;
}

std::atomic<bool>& stderrEnabled() {
  static std::atomic<bool> enabled{true};
  return enabled;
}

}  // namespace

void log(std::string_view message, std::string_view name, int level,
         std::optional<std::string_view> error, std::optional<std::string_view> stackTrace) {
  Entry entry{std::string(name), level, std::string(message),
              error ? std::optional<std::string>(std::string(*error)) : std::nullopt,
              stackTrace ? std::optional<std::string>(std::string(*stackTrace)) : std::nullopt};
  // Held through delivery, so a capture cannot be destroyed while it records, and lines from
  // different threads do not mix. The mutex is not recursive: nothing below may call log().
  std::lock_guard lock(registryMutex());
  if (stderrEnabled().load()) {
    // For example, log("full", "disk", 900, "E5") prints: [disk] WARNING full (error: E5)
    std::string line = "[" + entry.name + "]";
    if (level >= kLevelWarning) line += " WARNING";
    line += " " + entry.message;
    if (entry.error) line += " (error: " + *entry.error + ")";
    line += "\n";
    if (entry.stackTrace) line += *entry.stackTrace + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  for (Capture* capture : activeCaptures()) capture->record(entry);
}

Capture::Capture() : state_(std::make_unique<State>()) {
  std::lock_guard lock(registryMutex());
  activeCaptures().push_back(this);
}

Capture::~Capture() {
  std::lock_guard lock(registryMutex());
  auto& captures = activeCaptures();
  captures.erase(std::remove(captures.begin(), captures.end(), this), captures.end());
}

void Capture::record(const Entry& entry) {
  std::lock_guard lock(state_->mutex);
  state_->entries.push_back(entry);
}

std::vector<Entry> Capture::entries() const {
  std::lock_guard lock(state_->mutex);
  return state_->entries;
}

std::vector<std::string> Capture::messages() const {
  std::vector<std::string> out;
  for (const Entry& entry : entries()) out.push_back(entry.message);
  return out;
}

bool Capture::contains(std::string_view fragment) const {
  // One snapshot, so both iterators belong to the same vector; entries() returns a fresh copy per
  // call.
  const auto all = entries();
  return std::any_of(all.begin(), all.end(), [&](const Entry& entry) {
    return entry.message.find(fragment) != std::string::npos;
  });
}

void setStderrEnabled(bool enabled) { stderrEnabled().store(enabled); }

}  // namespace velmora::devlog
