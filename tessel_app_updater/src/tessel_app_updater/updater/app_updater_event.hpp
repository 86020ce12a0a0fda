#pragma once

// The update events the updater plugin sends, decoded from their raw maps.

#include "channels/encodable_value.hpp"

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>
#include <variant>

namespace velmora::tessel {

// A raw event whose shape is wrong: not a map, a missing or mistyped field,
// an unknown type, a download URL that is not a URI, a digest that is not one.
class FormatException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A field of a type no event allows (userInitiated that is not a truth value).
class TypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CheckStarted {
  std::optional<bool> userInitiated;
  friend bool operator==(const CheckStarted&, const CheckStarted&) = default;
};
struct NoUpdateAvailable {
  QString currentVersion;
  friend bool operator==(const NoUpdateAvailable&, const NoUpdateAvailable&) = default;
};
struct UpdateAvailable {
  QString version;
  QString downloadUrl;
  friend bool operator==(const UpdateAvailable&, const UpdateAvailable&) = default;
};
struct UpdateDownloadProgress {
  double progress = 0;
  friend bool operator==(const UpdateDownloadProgress&, const UpdateDownloadProgress&) = default;
};
struct UpdateReadyToInstall {
  QString version;
  QString filePath;  // where the verified archive waits, when the framework says
  // The SHA-256 of the bytes whose signature the framework checked, as it
  // took them in memory; empty when it did not say, and then nothing is
  // installed. The file at filePath counts only while its bytes match it.
  QByteArray sha256;
  friend bool operator==(const UpdateReadyToInstall&, const UpdateReadyToInstall&) = default;
};
struct UpdateError {
  QString message;
  friend bool operator==(const UpdateError&, const UpdateError&) = default;
};

using AppUpdaterEvent = std::variant<CheckStarted, NoUpdateAvailable, UpdateAvailable,
                                     UpdateDownloadProgress, UpdateReadyToInstall, UpdateError>;

// One event record; FormatException or TypeError when the raw value is not one.
AppUpdaterEvent appUpdaterEventFromRaw(const channels::EncodableValue& raw);

}  // namespace velmora::tessel
