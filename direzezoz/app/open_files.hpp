#pragma once

// Files from outside the window: the command line, or a later start of the
// program. They go where a drop of the same files would: one PDF opens,
// several start a batch, anything else gets the drop's error.

#include <QStringList>

class QWidget;

namespace velmora::direzezoz {

class DirEzezozApp;

// Brings the window to the front and routes `paths` (none: only the front).
void openFilesFromOutside(QWidget* window, const QStringList& paths);
// The same once the frame stands (at once when it already does).
void openFilesWhenReady(DirEzezozApp* root, QWidget* window, const QStringList& paths);

}  // namespace velmora::direzezoz
