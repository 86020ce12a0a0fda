#pragma once

// The one way a verified update reaches the system's installer, whoever
// offers it (the settings tile, the home screen's notice): the user is asked,
// then a private copy of exactly the bytes whose signature the updater
// checked is handed on. Nothing downloaded is ever run by the program.

#include "tessel_app_updater/updater/app_updater_event.hpp"

#include <QString>

#include <functional>

class QWidget;

namespace velmora::tessel {

enum class InstallResult {
  notOffered,  // no installable package, or no digest from the updater
  gone,        // the file is no longer the regular file the updater wrote
  declined,    // the user said no
  changed,     // its bytes are not those the updater verified
  handed,      // the installer has it
  notStarted,  // the installer could not be started
};

// Whether "Install…" may be offered for `ready`: a package this system's
// installer takes (a .deb on Linux), with the updater's digest of it.
bool installOffered(const UpdateReadyToInstall& ready);

// Asks (in front of `parent`'s window), checks and hands on. `parent` may be
// gone when this returns: the question runs its own event loop.
InstallResult installVerifiedUpdate(QWidget* parent, const UpdateReadyToInstall& ready);

// What the user is told after `result`, in the interface language (context
// "UpdateCheckTile"); empty when there is nothing to say.
QString installResultText(InstallResult result, const QString& path);

// Hands a verified package to the desktop's installer; true when it was
// handed. The default opens it with xdg-open. Null restores the default
// (tests put their own).
using InstallHandOff = std::function<bool(const QString& path)>;
void setInstallHandOff(InstallHandOff handOff);
// Asks the user before the hand-off; true to go on. Null restores the
// default question.
using InstallConfirmation =
    std::function<bool(QWidget* parent, const QString& version, const QString& path)>;
void setInstallConfirmation(InstallConfirmation confirmation);

}  // namespace velmora::tessel
