#pragma once

#include <QToolButton>

namespace velmora::direzezoz {

// The gear at the foot of the signatures panel: opens the settings unless
// they are already shown. Its tooltip comes from the panel's own texts; its
// accessible name, which screen readers announce, is its own.
class SettingsButton : public QToolButton {
  Q_OBJECT

 public:
  explicit SettingsButton(QWidget* parent = nullptr);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void paintIcon();
  void retranslate();
};

}  // namespace velmora::direzezoz
