#pragma once

// A line at the top of the main screen while a verified update waits:
// "Version 9.0.0 is ready" with "Install…", which goes through the same
// question and hand-off as the settings tile (only the bytes whose digest
// the updater reported reach the installer). Hidden otherwise, and while no
// updater is registered.

#include "tessel_app_updater/updater/app_updater.hpp"
#include "tessel_app_updater/updater/update_install.hpp"

#include <QPropertyNotifier>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace velmora::direzezoz {

class UpdateNotice : public QWidget {
  Q_OBJECT

 public:
  explicit UpdateNotice(QWidget* parent = nullptr);

  QLabel* textLabel() const { return text_; }
  QPushButton* installButton() const { return install_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void follow();
  void render();
  void install();

  std::shared_ptr<tessel::AppUpdater> updater_;
  QPropertyNotifier instanceWatch_;
  QPropertyNotifier readyWatch_;
  QLabel* text_;
  QPushButton* install_;
  // What came of the last Install…, and for which file: said again in the
  // language of the moment, and dropped when another update is on offer.
  std::optional<tessel::InstallResult> result_;
  QString resultFor_;
};

}  // namespace velmora::direzezoz
