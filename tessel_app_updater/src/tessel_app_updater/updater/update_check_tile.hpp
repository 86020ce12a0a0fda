#pragma once

// The settings block of automatic updates: the automatic-check switch, the
// check button and a status line fed by the updater's events. Its texts are
// in the interface language (context "UpdateCheckTile") and change with it.
// Empty while no updater is registered; follows the registered one.

#include "tessel_app_updater/updater/app_updater.hpp"
#include "tessel_app_updater/updater/update_install.hpp"

#include <QCoro/QCoroTask>
#include <QMargins>
#include <QProperty>
#include <QWidget>

#include <functional>

#include <deque>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

namespace velmora::tessel {

// Texts left absent are the tile's own, translated.
struct UpdateCheckTileConfig {
  std::optional<QString> title;        // "App updates"
  std::optional<QString> checkLabel;   // "Check for updates"
  std::optional<QString> switchLabel;  // "Check automatically"
  QMargins margins{16, 8, 16, 8};
};

class UpdateCheckTile : public QWidget {
  Q_OBJECT

 public:
  using Config = UpdateCheckTileConfig;
  explicit UpdateCheckTile(Config config = Config(), QWidget* parent = nullptr);
  ~UpdateCheckTile() override;

  // The tile's state, observable by tests and the view alike.
  QProperty<QString> status;
  QProperty<bool> busy{false};
  QProperty<std::optional<bool>> autoCheck;  // shown as on while absent
  // The verified update archive, once one is ready; shown with its folder.
  QProperty<QString> readyFile;

  // The hand-off and the question before it, shared with every other offer
  // of the update (tessel_app_updater/updater/update_install.hpp).
  using InstallHandOff = tessel::InstallHandOff;
  static void setInstallHandOff(InstallHandOff handOff);
  using InstallConfirmation = tessel::InstallConfirmation;
  static void setInstallConfirmation(InstallConfirmation confirmation);

  QCheckBox* autoCheckSwitch() const { return switch_; }
  // "Install…": shown on Linux with a verified package ready whose digest the
  // updater gave.
  QPushButton* installButton() const { return install_; }
  QPushButton* checkButton() const { return button_; }
  QLabel* statusLabel() const { return statusLabel_; }
  QLabel* readyFileLabel() const { return readyFileLabel_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void onInstanceChanged();
  QCoro::Task<void> loadAutoCheck();
  void onEvent(const AppUpdaterEvent& event);
  QCoro::Task<void> checkNow();
  void toggleAutoCheck(bool value);
  QCoro::Task<void> applyPendingChanges();
  QCoro::Task<void> applyAutoCheck(bool value);
  void render();
  void retranslate();
  // The status line of the last event or failure, in the interface language.
  void showStatus();
  void advanceSpinner();
  void install();
  UpdateReadyToInstall readyUpdate() const;

  Config config_;
  std::optional<AppUpdaterEvent> lastEvent_;
  std::optional<QString> failure_;
  std::shared_ptr<AppUpdater> attached_;
  int subscription_ = 0;
  std::deque<bool> pendingChanges_;
  bool applying_ = false;
  int spinnerAngle_ = 0;

  QWidget* content_;
  QLabel* title_;
  QCheckBox* switch_;
  QPushButton* button_;
  QLabel* statusLabel_;
  QLabel* readyFileLabel_;
  QPushButton* openFolder_;
  QPushButton* install_;
  QString readyVersion_;
  QByteArray readyDigest_;  // the updater's SHA-256 of the bytes it verified
  QTimer* spinner_;
  std::vector<QPropertyNotifier> notifiers_;
};

}  // namespace velmora::tessel
