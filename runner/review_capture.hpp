#pragma once

// Developer option of the runner: saves pictures of the frame for review
// (splash, then home, the workspace's states with a document and settings,
// or the start-up error) and quits.

#include "app/run_direzezoz_desktop.hpp"

#include <QString>

namespace velmora::runner {

struct ReviewCapture {
  QString directory;  // where the PNG files go
  bool failStartup = false;
  // A PDF to show in the workspace pictures (none: those are left out).
  QString document;
  // A signed PDF (with a visible badge) shown after the token panel's states.
  QString signedDocument;
  // The same signed PDF changed after signing: its signature's status, the
  // details and the signed version on show.
  QString changedDocument;
  // A manual with an outline: the side panel, the find bar and the print
  // dialog over it.
  QString manual;

  // Adds the injected failure to the options when asked for.
  void prepare(direzezoz::DesktopOptions& options) const;
  // Takes the pictures as the frame reaches each state, then ends the program.
  void start(direzezoz::MainWindow& window, direzezoz::DirEzezozApp& root) const;
};

}  // namespace velmora::runner
