/*
 * Routes paths into the home screen's drop zone, now or once the application has finished
 * starting. The window comes forward first; then an open modal dialog postpones the files, while a
 * running signing or batch refuses them with a message.
 */
#include "app/open_files.hpp"

#include "app/app.hpp"
#include "state/batch_state.hpp"
#include "state/signing_state.hpp"
#include "tessel_app/app/app_navigation.hpp"
#include "views/document/drop_zone_panel.hpp"
#include "views/home_screen.hpp"
#include "views/shared/success_snackbar.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace velmora::direzezoz {
namespace {

constexpr int kRetryMs = 300;

}  // namespace

void openFilesFromOutside(QWidget* window, const QStringList& paths) {
  if (window == nullptr) return;
  if (window->isMinimized()) window->showNormal();
  window->raise();
  window->activateWindow();
  if (paths.isEmpty()) return;
  // A question on screen (sign anyway? which certificate? install?) is about
  // the document shown now: the files wait until it is answered.
  if (QApplication::activeModalWidget() != nullptr) {
    // Each try runs the whole function again, so a signing begun from the dialog still refuses the
    // files. A dialog answered after 1000 ms lets them through at about 1200 ms, the fourth try.
    QTimer::singleShot(kRetryMs, window, [target = QPointer<QWidget>(window), paths] {
      if (target) openFilesFromOutside(target, paths);
    });
    return;
  }
  // The document under a running signing or batch stays as it is.
  if (signingState().isSigning.value() || batchState().batchActive.value()) {
    showErrorSnackBar(
        window, QCoreApplication::translate("OpenFiles",
                                            "The files were not opened: a signing is under way. "
                                            "Open them again when it has finished."));
    return;
  }
  auto* home = window->findChild<HomeScreen*>();
  if (home == nullptr) return;
  // The route table has only "/" and "/settings", so one pop is enough to show the document side.
  if (tessel::App::currentPath() != QStringLiteral("/")) tessel::App::pop();
  home->dropZone()->loadPathsFromOutside(paths);
}

void openFilesWhenReady(DirEzezozApp* root, QWidget* window, const QStringList& paths) {
  if (root->ready()) {
    openFilesFromOutside(window, paths);
    return;
  }
  QPointer<QWidget> target(window);
  // Shared because the lambda needs a handle that connect returns only after the lambda is made.
  // Disconnecting through it keeps a second bootstrapFinished from opening the same files again.
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = QObject::connect(root, &DirEzezozApp::bootstrapFinished, root,
                                 [root, target, paths, connection] {
                                   QObject::disconnect(*connection);
                                   // If the start ended without the application being ready, the
                                   // paths are dropped.
                                   if (root->ready() && target) openFilesFromOutside(target, paths);
                                 });
}

}  // namespace velmora::direzezoz
