#pragma once

#include <QWidget>

namespace velmora::direzezoz {
class DropZonePanel;
class RecentFilesList;
class SignaturesPanel;
class UpdateNotice;
}  // namespace velmora::direzezoz

namespace velmora::direzezoz {

// The route "/": the drop zone with the open document (or, under it, the
// recent documents) beside the token and signature panel, under the notice
// of an update ready to install.
class HomeScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPanelWidth = 480;  // the signatures panel's
  static constexpr int kMinimumWidth = 900;

  explicit HomeScreen(QWidget* parent = nullptr);
  DropZonePanel* dropZone() const { return dropZone_; }
  SignaturesPanel* signaturesPanel() const { return panel_; }
  RecentFilesList* recentFiles() const { return recent_; }
  UpdateNotice* updateNotice() const { return notice_; }

  // Where Tab goes, in order: the update notice's Install…, the document
  // side (its bar, then the page or the drop zone, then the recent
  // documents under it), then the panel from top to bottom (certificate cards and
  // their Sign buttons, the document's signatures, notices, "New document",
  // Settings). Only what is shown and enabled.
  QList<QWidget*> tabChain() const;

 protected:
  // The panel's cards and rows are rebuilt as tokens and documents come and
  // go; Qt's chain would follow their creation, so Tab follows the screen.
  bool focusNextPrevChild(bool next) override;
  // A keyboard user starts where a document comes in, not on whatever
  // control was made first.
  void showEvent(QShowEvent* event) override;

 private:
  DropZonePanel* dropZone_;
  SignaturesPanel* panel_;
  RecentFilesList* recent_;
  UpdateNotice* notice_;
};

}  // namespace velmora::direzezoz
