#pragma once

#include <QWidget>

class QLabel;

namespace velmora::direzezoz {
class DropZonePanel;
}

namespace velmora::direzezoz {

// The route "/": the drop zone with the open document beside the token and
// signature panel.
class HomeScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPanelWidth = 480;
  static constexpr int kMinimumWidth = 900;

  explicit HomeScreen(QWidget* parent = nullptr);
  DropZonePanel* dropZone() const { return dropZone_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void retranslate();
  QLabel* panelTitle_;
  DropZonePanel* dropZone_;
};

}  // namespace velmora::direzezoz
