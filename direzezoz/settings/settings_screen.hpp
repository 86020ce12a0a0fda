#pragma once

#include <QProperty>
#include <QWidget>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace velmora::direzezoz {

// The route "/settings": a header with a back button and the title over a
// divider, then the update controls (when an updater is registered) and the
// application's version. Escape goes back, like the back button.
class SettingsScreen : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsScreen(QWidget* parent = nullptr);

  // "" until the version has been read.
  QProperty<QString> version;

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void retranslate();
  void readVersion();
  QToolButton* back_;
  QLabel* title_;
  QLabel* versionTitle_;
  QLabel* versionText_;
  QPropertyNotifier versionWatch_;
};

}  // namespace velmora::direzezoz
