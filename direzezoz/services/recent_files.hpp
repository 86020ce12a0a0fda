#pragma once

// The documents the user last opened or saved (a signed or extended copy
// counts as soon as it is written), most recent first, at most ten: shown on
// the start screen and under File → Open Recent. Kept in the preferences, so
// that the list outlives the program; a file that has gone since is left out
// whenever the list is shown.

#include <QProperty>
#include <QString>
#include <QStringList>

namespace velmora::direzezoz {

inline const QString kRecentFilesKey = QStringLiteral("direzezoz.recent_files");
constexpr qsizetype kMaxRecentFiles = 10;

// The list in the application's context.
QProperty<QStringList>& recentFiles();

// Reads the saved list into the context (after the preferences are open),
// without the files that are gone.
void loadRecentFiles();
// `path` comes first (once); the oldest beyond ten fall off. Saved at once.
void rememberRecentFile(const QString& path);
// Leaves out the files that no longer exist; saved when that changed the list.
void forgetMissingRecentFiles();
void clearRecentFiles();

}  // namespace velmora::direzezoz
