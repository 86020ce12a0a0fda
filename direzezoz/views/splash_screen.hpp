#pragma once

#include <QWidget>

namespace velmora::direzezoz {

// Shown while the start-up sequence runs: the icon on the primary colour.
class AppSplashScreen : public QWidget {
  Q_OBJECT

 public:
  explicit AppSplashScreen(QWidget* parent = nullptr);
};

}  // namespace velmora::direzezoz
