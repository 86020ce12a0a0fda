/*
 * Chooses which one view fills the panel and sends incoming files to the right flow. The
 * constructor stacks the views and watches the batch and document state; rebuild() then picks the
 * view from that state, so the routing methods never switch views themselves. Paths arrive from
 * the file dialog, a drop or outside the window. A single one is opened as a document, several
 * start a signing batch, and a drop with Shift starts an extension batch.
 */
#include "views/document/drop_zone_panel.hpp"
#include "services/document_session.hpp"

#include "services/extension_service.hpp"

#include "services/batch_service.hpp"
#include "state/batch_state.hpp"
#include "state/document_state.hpp"
#include "state/token_state.hpp"
#include "views/batch/batch_progress.hpp"
#include "views/batch/batch_start.hpp"
#include "views/batch/certificate_picker.hpp"
#include "views/document/document_view.hpp"
#include "views/document/drop_target_view.hpp"

#include "state/signing_state.hpp"

#include <QCoro/QCoroTask>
#include <QFileDialog>
#include <QKeySequence>
#include <QPointer>
#include <QShortcut>
#include <QStackedLayout>

namespace velmora::direzezoz {
namespace {

void showDropZoneError(const QString& message) { DocumentSession::showError(message); }

}  // namespace

DropZonePanel::DropZonePanel(QWidget* parent)
    : QWidget(parent), reactive_(this, [this] { rebuild(); }) {
  // Default picker, replaceable through setFilePicker(). Both spellings of the suffix are listed
  // because a file dialog may match the filter by case.
  picker_ = [](QWidget* owner) {
    return QFileDialog::getOpenFileNames(
        owner, QString(), QString(),
        dropZoneText("PDF documents") + QStringLiteral(" (*.pdf *.PDF)"));
  };
  batchQuestions_ = desktopBatchQuestions();
  auto onTap = [this] { pickAndRoute(); };
  auto onDrop = [this](const QStringList& paths, bool withShift) {
    loadDroppedPaths(paths, withShift);
  };
  stack_ = new QStackedLayout(this);
  batch_ = new BatchProgress;
  idle_ = new DropTargetView(DropTargetView::Kind::idle, onTap, onDrop);
  loading_ = new BusyView(BusyView::Kind::loading);
  loaded_ = new DocumentView(onDrop);
  error_ = new DropTargetView(DropTargetView::Kind::error, onTap, onDrop);
  // The braced list needs one element type, hence the casts to QWidget*.
  for (QWidget* view : {batch_, static_cast<QWidget*>(idle_), static_cast<QWidget*>(loading_),
                        static_cast<QWidget*>(loaded_), static_cast<QWidget*>(error_)}) {
    stack_->addWidget(view);
  }
  reactive_.watch(batchState().batchActive, documentState().documentLoadingState,
                  documentState().documentError);
  // The first widget added to a stacked layout becomes current by itself, here the batch view.
  // This run puts the right one on show, and needs all views to be in the stack.
  reactive_.rebuild();
  // Ctrl+O from anywhere in the window, as in every document program; not
  // while a signing or a batch still works on the open document.
  auto* open = new QShortcut(QKeySequence::Open, this);
  open->setContext(Qt::WindowShortcut);
  connect(open, &QShortcut::activated, this, [this] {
    if (signingState().isSigning.value() || batchState().batchActive.value()) return;
    pickAndRoute();
  });
}

void DropZonePanel::rebuild() {
  // The keyboard follows the document: what had it here, or a control that
  // went away with the last view (New document), hands it to the new view.
  const QWidget* focus = window()->focusWidget();
  // Noted before the switch, since hiding the old view can move or clear the window's focus.
  const bool keyboardHere = focus == nullptr || isAncestorOf(focus);
  if (batchState().batchActive.value()) {
    stack_->setCurrentWidget(batch_);
    return;
  }
  switch (documentState().documentLoadingState.value()) {
    case LoadingState::idle:
      stack_->setCurrentWidget(idle_);
      break;
    case LoadingState::loading:
      stack_->setCurrentWidget(loading_);
      break;
    case LoadingState::loaded:
      stack_->setCurrentWidget(loaded_);
      break;
    case LoadingState::error:
      error_->setMessage(
          documentState().documentError.value().value_or(dropZoneText("Loading error")));
      stack_->setCurrentWidget(error_);
      break;
  }
  const QWidget* after = window()->focusWidget();
  // The focus moves only in a visible panel, and only if it was here before or is now on nothing
  // visible. A user typing in a field beside the panel while a document loads keeps the keyboard
  // there. The loading view is given no focus, having nothing to press.
  if (!isVisible() || (!keyboardHere && after != nullptr && after->isVisible())) return;
  QWidget* current = stack_->currentWidget();
  if (current == loaded_) {
    loaded_->viewer()->setFocus(Qt::OtherFocusReason);
  } else if (current == idle_ || current == error_) {
    current->setFocus(Qt::OtherFocusReason);
  }
}

QString DropZonePanel::currentViewName() const {
  QWidget* current = stack_->currentWidget();
  if (current == batch_) return QStringLiteral("batch");
  if (current == idle_) return QStringLiteral("idle");
  if (current == loading_) return QStringLiteral("loading");
  if (current == loaded_) return QStringLiteral("loaded");
  return QStringLiteral("error");
}

// The dialog runs its own event loop, during which the panel can be deleted. The QPointer then
// reads null, and no member may be touched after that.
void DropZonePanel::pickAndRoute() {
  QPointer<DropZonePanel> self(this);
  const QStringList paths = picker_ ? picker_(this) : QStringList();
  // A result that comes after the view went away is dropped.
  if (!self || paths.isEmpty()) return;
  routePaths(paths);
}

void DropZonePanel::loadDroppedPaths(const QStringList& paths, bool addLongTermProof) {
  if (paths.isEmpty()) return;
  QStringList pdfs;
  for (const QString& path : paths) {
    if (path.toLower().endsWith(QStringLiteral(".pdf"))) pdfs.append(path);
  }
  if (pdfs.isEmpty()) {
    showDropZoneError(dropZoneText("File must be in PDF format"));
    return;
  }
  // Taken before the count is looked at, so even one PDF dropped with Shift goes through the
  // batch.
  if (addLongTermProof) {
    startExtensionBatch(pdfs);
    return;
  }
  routePaths(pdfs);
}

// Does not filter by suffix; that is left to the callers.
void DropZonePanel::routePaths(const QStringList& paths) {
  if (paths.isEmpty()) return;
  if (paths.size() == 1) {
    (void)DocumentSession::open(paths.front());
    return;
  }
  startBatch(paths);
}

// Unlike a drop, an empty list is reported as an error here too.
void DropZonePanel::loadPathsFromOutside(const QStringList& paths) {
  QStringList pdfs;
  for (const QString& path : paths) {
    if (path.toLower().endsWith(QStringLiteral(".pdf"))) pdfs.append(path);
  }
  if (pdfs.isEmpty()) {
    showDropZoneError(dropZoneText("File must be in PDF format"));
    return;
  }
  if (pdfs.size() == 1) {
    (void)DocumentSession::open(pdfs.front());
    return;
  }
  // Nobody chose these files in this window: the batch lists them first.
  startBatch(pdfs, true);
}

// Replaces only the folder question and leaves out the caption, which the simpler signature has no
// place for. An empty picker answers "", the same as a cancel. A later setBatchQuestions()
// overwrites this.
void DropZonePanel::setDirectoryPicker(DirectoryPicker picker) {
  batchQuestions_.pickFolder = [picker = std::move(picker)](QWidget* owner, const QString&,
                                                            const QString& initial) {
    return picker ? picker(owner, initial) : QString();
  };
}

// A missing folder question counts as a cancel. The folder is remembered only once one was chosen,
// so cancelling keeps the earlier one.
void DropZonePanel::startExtensionBatch(const QStringList& paths) {
  // No token: only where the copies go (remembered, as for signing); no
  // folder chosen, no batch.
  const QString chosen =
      batchQuestions_.pickFolder
          ? batchQuestions_.pickFolder(this, raisedCopiesFolderCaption(), initialBatchFolder(paths))
          : QString();
  if (chosen.isEmpty()) return;
  (void)rememberOutputDir(chosen);
  (void)runExtensionBatch(chosen, paths);
}

void DropZonePanel::startBatch(const QStringList& paths, bool confirmFirst) {
  // Checked before any question is asked, so the user does not pick a folder for a batch that
  // cannot sign.
  if (tokenState().validCertificates.value().isEmpty()) {
    showDropZoneError(dropZoneText("No valid certificate"));
    return;
  }
  (void)askAndRunBatch(QPointer<QWidget>(this), batchQuestions_, paths, confirmFirst);
}

}  // namespace velmora::direzezoz
