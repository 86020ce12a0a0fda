#pragma once

// The developer log: the one sink for diagnostic lines of every layer. Each
// entry has a source name ("sigcard", a service's name), a level (0 for
// ordinary lines, 900 for warnings) and optionally the text of an error.
// Callers never pass secrets (PINs, passwords, key material) to it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::devlog {

inline constexpr int kLevelInfo = 0;
inline constexpr int kLevelWarning = 900;

struct Entry {
  std::string name;
  int level = kLevelInfo;
  std::string message;
  std::optional<std::string> error;
  std::optional<std::string> stackTrace;
};

void log(std::string_view message, std::string_view name, int level = kLevelInfo,
         std::optional<std::string_view> error = std::nullopt,
         std::optional<std::string_view> stackTrace = std::nullopt);

inline void warning(std::string_view message, std::string_view name,
                    std::optional<std::string_view> error = std::nullopt) {
  log(message, name, kLevelWarning, error);
}

// While alive, records every entry (from any thread) in addition to writing
// it to stderr. Captures nest: each one sees the entries logged during its life.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<Entry> entries() const;
  // Messages only, in order; handy for asserting exact log lines.
  std::vector<std::string> messages() const;
  bool contains(std::string_view fragment) const;

 private:
  friend void log(std::string_view, std::string_view, int, std::optional<std::string_view>,
                  std::optional<std::string_view>);
  void record(const Entry& entry);
  struct State;
  std::unique_ptr<State> state_;
};

// Silences the stderr copy (the capture still records); for noisy tests and tools.
void setStderrEnabled(bool enabled);

}  // namespace velmora::devlog
