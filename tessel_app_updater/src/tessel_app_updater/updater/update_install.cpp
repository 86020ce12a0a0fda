#include "tessel_app_updater/updater/update_install.hpp"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>

#include <optional>

namespace velmora::tessel {
namespace {

QString tileText(const char* english) {
  return QCoreApplication::translate("UpdateCheckTile", english);
}

bool openWithDesktopInstaller(const QString& path) {
  return QProcess::startDetached(QStringLiteral("xdg-open"), {path});
}

bool askBeforeInstalling(QWidget* parent, const QString& version, const QString& path) {
  // Owned by its window: whoever asked may be gone when the question returns.
  QPointer<QMessageBox> box(
      new QMessageBox(QMessageBox::Question, tileText("Install update"),
                      tileText("Version %1 is opened in your system's software installer, which "
                               "installs it and may ask for your password.")
                          .arg(version),
                      QMessageBox::NoButton, parent != nullptr ? parent->window() : nullptr));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setInformativeText(QDir::toNativeSeparators(path));
  QPushButton* go = box->addButton(tileText("Install"), QMessageBox::AcceptRole);
  box->addButton(tileText("Cancel"), QMessageBox::RejectRole);
  box->exec();
  return box && box->clickedButton() == go;
}

InstallHandOff& installHandOff() {
  static InstallHandOff handOff;
  return handOff;
}

InstallConfirmation& installConfirmation() {
  static InstallConfirmation confirmation;
  return confirmation;
}

// A copy of the verified bytes in a folder only this user reaches, to hand
// on: nothing put in the shared download folder after the check can take
// its place. `verified` is the digest the updater took of the bytes it
// checked, never one of the file: the file may have been replaced before
// anyone here read it. Empty when the bytes are not those, or without a digest.
std::optional<QString> privateCopy(const QString& path, const QByteArray& verified) {
  if (verified.size() != QCryptographicHash::hashLength(QCryptographicHash::Sha256) ||
      QFileInfo(path).isSymLink()) {
    return std::nullopt;
  }
  QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (base.isEmpty()) base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
  const QString folder = QDir(base).filePath(QStringLiteral("velmora-pdf-signer-updates"));
  if (!QDir().mkpath(folder) ||
      !QFile::setPermissions(
          folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
    return std::nullopt;
  }
  QFile source(path);
  if (!source.open(QIODevice::ReadOnly)) return std::nullopt;
  const QString target = QDir(folder).filePath(QFileInfo(path).fileName());
  QSaveFile copy(target);
  if (!copy.open(QIODevice::WriteOnly)) return std::nullopt;
  QCryptographicHash hash(QCryptographicHash::Sha256);
  while (!source.atEnd()) {
    const QByteArray chunk = source.read(1 << 20);
    if (chunk.isEmpty() && source.error() != QFileDevice::NoError) return std::nullopt;
    hash.addData(chunk);
    if (copy.write(chunk) != chunk.size()) return std::nullopt;
  }
  // A differing copy is never committed: QSaveFile drops it.
  if (hash.result() != verified || !copy.commit()) return std::nullopt;
  return target;
}

// A package this system's installer takes: what a Linux feed offers.
bool isInstallablePackage(const QString& path) {
#ifdef Q_OS_LINUX
  return path.endsWith(QStringLiteral(".deb"));
#else
  Q_UNUSED(path);
  return false;
#endif
}

}  // namespace

bool installOffered(const UpdateReadyToInstall& ready) {
  // Without the updater's digest nothing could be checked, so nothing is offered.
  return isInstallablePackage(ready.filePath) && !ready.sha256.isEmpty();
}

// Only the file the updater verified and wrote is handed on, and only while
// it is still that regular file (not a link put in its place).
InstallResult installVerifiedUpdate(QWidget* parent, const UpdateReadyToInstall& ready) {
  if (!installOffered(ready)) return InstallResult::notOffered;
  const QFileInfo file(ready.filePath);
  if (file.isSymLink() || !file.isFile()) return InstallResult::gone;
  const auto& confirm = installConfirmation();
  const bool go = confirm ? confirm(parent, ready.version, ready.filePath)
                          : askBeforeInstalling(parent, ready.version, ready.filePath);
  if (!go) return InstallResult::declined;
  const std::optional<QString> copy = privateCopy(ready.filePath, ready.sha256);
  if (!copy) return InstallResult::changed;
  const auto& handOff = installHandOff();
  const bool handed = handOff ? handOff(*copy) : openWithDesktopInstaller(*copy);
  return handed ? InstallResult::handed : InstallResult::notStarted;
}

QString installResultText(InstallResult result, const QString& path) {
  switch (result) {
    case InstallResult::notOffered:
    case InstallResult::declined:
      return {};
    case InstallResult::gone:
      return tileText("The downloaded update is no longer there: %1")
          .arg(QDir::toNativeSeparators(path));
    case InstallResult::changed:
      return tileText(
          "The downloaded update changed after it was verified; check for updates again");
    case InstallResult::handed:
      return tileText("The update was handed to your system's installer");
    case InstallResult::notStarted:
      return tileText("The system's installer could not be started");
  }
  return {};
}

void setInstallHandOff(InstallHandOff handOff) { installHandOff() = std::move(handOff); }

void setInstallConfirmation(InstallConfirmation confirmation) {
  installConfirmation() = std::move(confirmation);
}

}  // namespace velmora::tessel
