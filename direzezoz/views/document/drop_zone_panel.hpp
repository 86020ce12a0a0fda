#pragma once

// The left side of the main screen: where the user brings a PDF in (file
// dialog or drop), sees it and says where the signature goes. Shows exactly
// one of: the batch progress, or by the document's loading state the idle,
// loading, document or error view.

#include "state/reactive.hpp"
#include "views/batch/batch_start.hpp"

#include <QStringList>
#include <QWidget>

#include <functional>

class QStackedLayout;

namespace velmora::direzezoz {

class BusyView;
class DocumentView;
class DropTargetView;

class DropZonePanel : public QWidget {
  Q_OBJECT

 public:
  // Asks the user for PDF files; an empty list when cancelled.
  using FilePicker = std::function<QStringList(QWidget* parent)>;
  // Asks for the batch's output folder, starting at `initial`; "" when cancelled.
  using DirectoryPicker = std::function<QString(QWidget* parent, const QString& initial)>;

  explicit DropZonePanel(QWidget* parent = nullptr);

  void setFilePicker(FilePicker picker) { picker_ = std::move(picker); }
  void setDirectoryPicker(DirectoryPicker picker);
  // The questions before a batch (folder, confirmation); tests answer them.
  void setBatchQuestions(BatchQuestions questions) { batchQuestions_ = std::move(questions); }
  // "batch", "idle", "loading", "loaded" or "error".
  QString currentViewName() const;
  DocumentView* documentView() const { return loaded_; }
  DropTargetView* errorView() const { return error_; }
  DropTargetView* idleView() const { return idle_; }

  void pickAndRoute();
  // The dropped paths: the PDFs among them are routed (with
  // `addLongTermProof`, dropped with Shift: raised as a batch instead); none
  // is an error.
  void loadDroppedPaths(const QStringList& paths, bool addLongTermProof = false);
  void routePaths(const QStringList& paths);
  // Files from outside the window: routed as a drop of them, but several
  // are listed with their folder for the user to confirm before signing.
  void loadPathsFromOutside(const QStringList& paths);
  void startBatch(const QStringList& paths, bool confirmFirst = false);
  void startExtensionBatch(const QStringList& paths);

 private:
  void rebuild();

  FilePicker picker_;
  BatchQuestions batchQuestions_;
  QStackedLayout* stack_;
  QWidget* batch_;
  DropTargetView* idle_;
  BusyView* loading_;
  DocumentView* loaded_;
  DropTargetView* error_;
  Reactive reactive_;
};

}  // namespace velmora::direzezoz
