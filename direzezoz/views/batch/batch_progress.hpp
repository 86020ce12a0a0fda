#pragma once

// The running batch: "Signing documents...", a bar of files done out of all,
// "n / total" and the name of the file being signed.

#include "state/reactive.hpp"

#include <QWidget>

class QLabel;
class QProgressBar;

namespace velmora::direzezoz {

class BatchProgress : public QWidget {
  Q_OBJECT

 public:
  explicit BatchProgress(QWidget* parent = nullptr);
  QString countText() const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  QLabel* title_;
  QProgressBar* bar_;
  QLabel* count_;
  QLabel* file_;
  Reactive reactive_;
};

}  // namespace velmora::direzezoz
