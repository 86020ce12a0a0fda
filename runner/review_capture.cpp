#include "review_capture.hpp"

#include "preferences_menu.hpp"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <iostream>
#include <stdexcept>

namespace velmora::runner {
namespace {

void save(QWidget& window, const QString& directory, const QString& name) {
  const QString path = QDir(directory).filePath(name + QStringLiteral(".png"));
  if (!window.grab().save(path)) {
    std::cerr << "could not write " << path.toStdString() << '\n';
  } else {
    std::cout << path.toStdString() << '\n';
  }
}

}  // namespace

void ReviewCapture::prepare(direzezoz::DesktopOptions& options) const {
  if (!failStartup) return;
  options.steps.initializeTokenPlatform = []() -> QCoro::Task<void> {
    throw std::runtime_error("NCryptOpenStorageProvider failed: -2146893802 (injected for review)");
    co_return;
  };
}

void ReviewCapture::start(direzezoz::MainWindow& window, direzezoz::DirEzezozApp& root) const {
  QDir().mkpath(directory);
  const QString dir = directory;
  // Drawn at once, before the start-up sequence has had a turn of the loop.
  save(window, dir, QStringLiteral("splash"));
  QObject::connect(&root, &direzezoz::DirEzezozApp::bootstrapFinished, &window,
                   [&window, &root, dir] {
                     // Let the frame settle (theme, language) before each picture.
                     QTimer::singleShot(300, &window, [&window, &root, dir] {
                       if (!root.ready()) {
                         save(window, dir, QStringLiteral("error"));
                         QCoreApplication::exit(0);
                         return;
                       }
                       save(window, dir, QStringLiteral("home"));
                       direzezoz::openPreferencesNow();
                       QTimer::singleShot(600, &window, [&window, dir] {
                         save(window, dir, QStringLiteral("settings"));
                         QCoreApplication::exit(0);
                       });
                     });
                   });
}

}  // namespace velmora::runner
