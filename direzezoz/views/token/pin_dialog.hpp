#pragma once

// The PIN of a token, asked in front of the main window: on Linux no system
// dialog exists, so the token layer asks through this one (modal, masked,
// with the token's name and the attempts left when the token says).

#include "pin_prompt.hpp"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace velmora::direzezoz {

class PinDialog : public QDialog {
  Q_OBJECT

 public:
  PinDialog(const win32::PinRequest& request, QWidget* parent);

  // The PIN typed, moved out of the field (which is then emptied).
  win32::SecretPin takePin();
  QLineEdit* field() const { return field_; }
  QPushButton* signButton() const { return sign_; }

 private:
  QLineEdit* field_;
  QPushButton* sign_;
};

// The prompt the desktop program installs: the dialog above, modal to
// `window`, on the UI thread whichever thread asks; a notice while a PIN pad waits.
win32::PinPrompt desktopPinPrompt(QWidget* window);

}  // namespace velmora::direzezoz
