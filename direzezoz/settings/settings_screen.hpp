#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace velmora::direzezoz {

// The route "/settings": a header with a back button and the title over a
// divider; Escape goes back. The content comes with the settings themselves.
class SettingsScreen : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsScreen(QWidget* parent = nullptr);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void retranslate();
  QToolButton* back_;
  QLabel* title_;
};

}  // namespace velmora::direzezoz
