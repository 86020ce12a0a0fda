#pragma once

#include <QWidget>

class QLabel;

namespace velmora::direzezoz {

// Shown when the start-up sequence failed: the failure and its stack trace,
// scrollable and selectable so that it can be copied into a report.
class StartupErrorView : public QWidget {
  Q_OBJECT

 public:
  explicit StartupErrorView(const QString& text, QWidget* parent = nullptr);
  QString text() const;

 private:
  QLabel* label_;
};

}  // namespace velmora::direzezoz
