#pragma once

#include <QWidget>

namespace velmora::direzezoz {
class DropZonePanel;
class SignaturesPanel;
}

namespace velmora::direzezoz {

// The route "/": the drop zone with the open document beside the token and
// signature panel.
class HomeScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPanelWidth = 480;  // the signatures panel's
  static constexpr int kMinimumWidth = 900;

  explicit HomeScreen(QWidget* parent = nullptr);
  DropZonePanel* dropZone() const { return dropZone_; }
  SignaturesPanel* signaturesPanel() const { return panel_; }

 private:
  DropZonePanel* dropZone_;
  SignaturesPanel* panel_;
};

}  // namespace velmora::direzezoz
