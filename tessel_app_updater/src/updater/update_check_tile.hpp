#pragma once

// The settings block of automatic updates: the automatic-check switch, the
// check button and a status line fed by the updater's events. Its texts are
// in Russian whatever the interface language. Empty while no updater is
// registered; follows the registered one.

#include "app_updater.hpp"

#include <QCoro/QCoroTask>
#include <QMargins>
#include <QProperty>
#include <QWidget>

#include <deque>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

namespace velmora::tessel {

struct UpdateCheckTileConfig {
  QString title = QStringLiteral("Обновления приложения");
  QString checkLabel = QStringLiteral("Проверить обновления");
  QString switchLabel = QStringLiteral("Проверять автоматически");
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

  QCheckBox* autoCheckSwitch() const { return switch_; }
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
  void advanceSpinner();

  Config config_;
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
  QTimer* spinner_;
  std::vector<QPropertyNotifier> notifiers_;
};

}  // namespace velmora::tessel
