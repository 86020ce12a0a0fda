#include "app/run_direzezoz_desktop.hpp"

#include "app/app_module.hpp"
#include "app/enter_activates_buttons.hpp"
#include "app/main_menu_bar.hpp"
#include "services/token_service.hpp"
#include "sigcard/sig_card.hpp"
#include "tessel_app/app/app_navigation.hpp"
#include "tessel_app_updater/updater/app_updater.hpp"
#include "views/settings/open_preferences.hpp"
#include "views/shared/desktop_dialogs.hpp"

#include <QApplication>
#include <QScreen>

#include <iostream>

namespace velmora::direzezoz {
namespace {

QtMessageHandler gPreviousHandler = nullptr;

// The global error hook: Qt's warnings and errors pass through here on their
// way to whatever handler was installed before.
void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (gPreviousHandler != nullptr) gPreviousHandler(type, context, message);
}

// Installed once: installing it over itself would make it its own previous
// handler and loop forever.
void setupErrorHandlers() {
  QtMessageHandler previous = qInstallMessageHandler(onQtMessage);
  if (previous != onQtMessage) gPreviousHandler = previous;
}

// Closing the window releases the token, whatever that gives, then exits with 0.
QCoro::Task<void> closeApplication(std::function<QCoro::Task<void>()> releaseToken) {
  try {
    co_await releaseToken();
  } catch (...) {
  }
  QCoreApplication::exit(0);
}

}  // namespace

DirEzezozApp* runDirEzezozDesktop(MainWindow& window, DesktopOptions options) {
  setupErrorHandlers();

  window.setWindowTitle(QStringLiteral("Velmora PDF Signer"));
  window.setMinimumSize(900, 600);
  window.resize(1200, 800);
  if (const QScreen* screen = window.screen()) {
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
  }

  if (!options.steps.initializeTokenService) {
    options.steps.initializeTokenService = [] { return initializeTokenService(); };
  }
  if (!options.steps.initializeUpdateService) {
    options.steps.initializeUpdateService = [] { return tessel::initAppUpdater(); };
  }
  if (!options.steps.initializeTokenPlatform) {
    options.steps.initializeTokenPlatform = [] { return sigcard::SigCard::initialize(); };
  }
  if (!options.releaseToken) options.releaseToken = [] { return sigcard::SigCard::dispose(); };
  QObject::connect(&window, &MainWindow::closeRequested, &window,
                   [release = options.releaseToken] { closeApplication(release); });

  // The services' questions (save path, password) answered with dialogs.
  installDesktopDialogs();
  installEnterActivatesButtons(&window);
  auto navigatorKey = std::make_shared<tessel::AppNavigatorKey>();
  auto injector = dirEzezozAppModule(navigatorKey);
  tessel::App::setInjector(injector);

  auto* root = new DirEzezozApp(injector, std::move(options.steps));
  window.setMenuBar(new MainMenuBar(&window));
  window.setCentralWidget(root);
  window.show();
  window.raise();
  window.activateWindow();
  root->scheduleBootstrap();

  registerPreferencesMenuChannel();
  return root;
}

}  // namespace velmora::direzezoz
