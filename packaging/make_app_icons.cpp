// Writes the application's icon as PNG files for the desktop's icon theme:
//   make-app-icons OUTPUT_DIR SIZE...   (OUTPUT_DIR/<size>.png)
// The same drawing as the window's icon, at each size the theme asks for.
#include "views/shared/app_icon.hpp"

#include <QDir>
#include <QGuiApplication>

#include <iostream>

int main(int argc, char** argv) {
  // No display is needed to draw into an image.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.size() < 3) {
    std::cerr << "usage: make-app-icons OUTPUT_DIR SIZE...\n";
    return 2;
  }
  const QDir output(arguments[1]);
  if (!output.mkpath(QStringLiteral("."))) {
    std::cerr << "cannot make " << arguments[1].toStdString() << '\n';
    return 1;
  }
  for (qsizetype i = 2; i < arguments.size(); ++i) {
    bool number = false;
    const int size = arguments[i].toInt(&number);
    if (!number || size < 8 || size > 1024) {
      std::cerr << "not a size: " << arguments[i].toStdString() << '\n';
      return 2;
    }
    const QString path = output.filePath(QStringLiteral("%1.png").arg(size));
    if (!velmora::direzezoz::appIcon(size).save(path, "PNG")) {
      std::cerr << "cannot write " << path.toStdString() << '\n';
      return 1;
    }
  }
  return 0;
}
