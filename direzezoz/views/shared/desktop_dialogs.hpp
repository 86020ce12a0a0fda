#pragma once

// The questions services ask the user, answered with the desktop's dialogs:
// where to save a signed copy, and a protected document's password. The
// services only hold the question; the window installs the answers here,
// and tests install their own.

namespace velmora::direzezoz {

void installDesktopDialogs();

}  // namespace velmora::direzezoz
