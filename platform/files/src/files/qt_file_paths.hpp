#pragma once

// Qt's file names and the file system's, for the window's calls into the one
// writer of files: UTF-16 both ways, so a Cyrillic name survives on Windows.

#include <QDir>
#include <QString>

#include <filesystem>
#include <optional>

namespace velmora::files {

inline std::filesystem::path pathOf(const QString& path) {
  return std::filesystem::path(path.toStdU16String());
}

inline std::optional<std::filesystem::path> pathOf(const std::optional<QString>& path) {
  if (!path) return std::nullopt;
  return pathOf(*path);
}

inline QString textOf(const std::filesystem::path& path) {
  return QDir::fromNativeSeparators(QString::fromStdU16String(path.u16string()));
}

}  // namespace velmora::files
