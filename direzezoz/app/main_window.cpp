/*
 * Turns a close request into a signal, keeping the window open.
 */
#include "app/main_window.hpp"

#include <QCloseEvent>

namespace velmora::direzezoz {

void MainWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  emit closeRequested();
}

}  // namespace velmora::direzezoz
