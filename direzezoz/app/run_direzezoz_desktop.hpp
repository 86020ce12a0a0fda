#pragma once

// The application's entry, called by the host runner once its window and
// messenger exist. Returns once the window is shown; the host then runs the
// event loop.

#include "app/app.hpp"
#include "app/main_window.hpp"

namespace velmora::direzezoz {

struct DesktopOptions {
  BootstrapSteps steps;  // initializeTokenPlatform defaults to SigCard::initialize
  // Releases the token when the window closes (default: SigCard::dispose).
  std::function<QCoro::Task<void>()> releaseToken;
};

DirEzezozApp* runDirEzezozDesktop(MainWindow& window, DesktopOptions options = {});

}  // namespace velmora::direzezoz
