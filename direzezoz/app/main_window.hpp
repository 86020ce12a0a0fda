#pragma once

#include <QMainWindow>

namespace velmora::direzezoz {

// The application's window. Closing is prevented: a close request only
// reaches closeRequested, whose handler releases the token and ends the process.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr) : QMainWindow(parent) {}

 signals:
  void closeRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;
};

}  // namespace velmora::direzezoz
