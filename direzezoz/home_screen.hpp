#pragma once

#include <QWidget>

class QLabel;

namespace velmora::direzezoz {

// The route "/": the document area beside the token and signature panel.
// The frame only, for now: the workspace fills it.
class HomeScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPanelWidth = 480;
  static constexpr int kMinimumWidth = 900;

  explicit HomeScreen(QWidget* parent = nullptr);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void retranslate();
  QLabel* dropHint_;
  QLabel* panelTitle_;
};

}  // namespace velmora::direzezoz
