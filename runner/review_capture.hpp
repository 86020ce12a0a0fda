#pragma once

// Developer option of the runner: saves pictures of the frame for review
// (splash, then home and settings, or the start-up error) and quits.

#include "app/run_direzezoz_desktop.hpp"

#include <QString>

namespace velmora::runner {

struct ReviewCapture {
  QString directory;    // where the PNG files go
  bool failStartup = false;

  // Adds the injected failure to the options when asked for.
  void prepare(direzezoz::DesktopOptions& options) const;
  // Takes the pictures as the frame reaches each state, then ends the program.
  void start(direzezoz::MainWindow& window, direzezoz::DirEzezozApp& root) const;
};

}  // namespace velmora::runner
