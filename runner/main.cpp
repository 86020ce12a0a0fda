// The host of the desktop application: the Qt application and window, the
// messenger on the Qt event loop, the native plugins registered through their
// exported functions, the native menu's Preferences… item, and the
// application's entry.
#include "app/main_menu_bar.hpp"
#include "app/open_files.hpp"
#include "app/run_direzezoz_desktop.hpp"
#include "app/single_instance.hpp"
#include "channels/app_method_channel.hpp"
#include "channels/host_messenger.hpp"
#include "channels/plugin_client.hpp"
#include "channels/qt_dispatcher.hpp"
#include "pin_prompt.hpp"
#include "pkcs11_backend.hpp"
#include "review_capture.hpp"
#include "sigcard_windows/sigcard_windows.hpp"
#include "sigcard_windows_plugin_c_api.h"
#include "state/app_context.hpp"
#include "tessel_app_updater_plugin_c_api.h"
#include "views/token/pin_dialog.hpp"

#include <sys/prctl.h>
#include <QAction>
#include <QApplication>
#include <QCommandLineParser>

namespace {

using namespace velmora;

// What one run of the program owns, made in this order and torn down in
// reverse: the plugins shut down first (the update checks stop, the token is
// let go), then the PIN prompt that points at the window, the window, the
// token backend, the application's context (its workers wait for their last
// task before its state goes), and the messenger everything above talked over.
struct Host {
  explicit Host(QApplication& application) : dispatcher(&application) {}

  channels::QtDispatcher dispatcher;
  channels::HostMessenger messenger{dispatcher};
  channels::InstalledDefaultMessenger defaultMessenger{messenger};
  direzezoz::AppContext context;
  // The tokens of this system (PKCS#11 and PC/SC).
  win32::InstalledBackend tokens{win32::makePkcs11Backend()};
  direzezoz::MainWindow window;
  // Their PIN is asked in front of this window.
  win32::InstalledPinPrompt pinPrompt{direzezoz::desktopPinPrompt(&window)};
  // The plugins, registered once; destroying a registrar shuts its plugin down.
  std::unique_ptr<channels::HostRegistrar> tokenRegistrar =
      std::make_unique<channels::HostRegistrar>(messenger);
  std::unique_ptr<channels::HostRegistrar> updaterRegistrar =
      std::make_unique<channels::HostRegistrar>(messenger);
};

}  // namespace

int main(int argc, char** argv) {
  // The window holds the PIN while a key wants it and a logged-in token
  // session: as key agents do, it keeps its memory from other processes of
  // the user, its own render helper included (which, on a kernel without
  // Landlock, could otherwise open /proc/<window>/mem).
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  QApplication application(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Velmora"));
  QApplication::setApplicationName(QStringLiteral("PDF Signer"));
  QApplication::setApplicationDisplayName(QStringLiteral("Velmora PDF Signer"));
  QApplication::setApplicationVersion(QStringLiteral(VELMORA_APP_VERSION));
  // The desktop entry's id: the window's icon and name in the desktop's lists.
  QGuiApplication::setDesktopFileName(QStringLiteral("app.velmora.PdfSigner"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Signs PDF documents with the key on a token."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("files"),
                               QStringLiteral("PDF files to open; several start a batch."),
                               QStringLiteral("[FILE...]"));
  const QCommandLineOption review(QStringLiteral("review-screenshots"),
                                  QStringLiteral("Save pictures of the frame into <dir> and quit."),
                                  QStringLiteral("dir"));
  const QCommandLineOption failStartup(QStringLiteral("review-fail-startup"),
                                       QStringLiteral("With --review-screenshots: make the "
                                                      "token step fail to show the error view."));
  const QCommandLineOption reviewDocument(QStringLiteral("review-document"),
                                          QStringLiteral("With --review-screenshots: the PDF the "
                                                         "workspace pictures show."),
                                          QStringLiteral("pdf"));
  const QCommandLineOption reviewSigned(QStringLiteral("review-signed-document"),
                                        QStringLiteral("With --review-screenshots: a signed PDF "
                                                       "the workspace pictures show too."),
                                        QStringLiteral("pdf"));
  parser.addOption(reviewSigned);
  const QCommandLineOption reviewChanged(QStringLiteral("review-changed-document"),
                                         QStringLiteral("With --review-screenshots: a signed PDF "
                                                        "changed after signing."),
                                         QStringLiteral("pdf"));
  parser.addOption(reviewChanged);
  const QCommandLineOption reviewManual(QStringLiteral("review-manual"),
                                        QStringLiteral("With --review-screenshots: a PDF with an "
                                                       "outline for the reader's pictures."),
                                        QStringLiteral("pdf"));
  parser.addOption(reviewManual);
  parser.addOption(review);
  parser.addOption(failStartup);
  parser.addOption(reviewDocument);
  parser.process(application);
  const QStringList files = parser.positionalArguments();

  // A program already running takes the files and comes to the front; the
  // review pictures always run on their own.
  direzezoz::SingleInstance instance;
  if (!parser.isSet(review)) {
    if (instance.handOver(files)) return 0;
    instance.listen();
  }

  Host host(application);
  SigcardWindowsPluginCApiRegisterWithRegistrar(host.tokenRegistrar->ref());
  sigcard::SigcardWindows::registerWith();
  TesselAppUpdaterPluginCApiRegisterWithRegistrar(host.updaterRegistrar->ref());

  direzezoz::MainWindow& window = host.window;

  // System dialogs of the plugins (the PIN) open in front of this window.
  host.tokenRegistrar->setView(reinterpret_cast<void*>(window.winId()));
  runner::ReviewCapture capture{parser.value(review),         parser.isSet(failStartup),
                                parser.value(reviewDocument), parser.value(reviewSigned),
                                parser.value(reviewChanged),  parser.value(reviewManual)};
  direzezoz::DesktopOptions options;
  if (parser.isSet(review)) capture.prepare(options);
  direzezoz::DirEzezozApp* root = direzezoz::runDirEzezozDesktop(window, std::move(options));
  // The window's menus are the application's own (app/main_menu_bar), but
  // Preferences… is the host's native item: it asks the application over
  // the menu channel, as the host of every platform does.
  if (auto* menus = qobject_cast<direzezoz::MainMenuBar*>(window.menuBar())) {
    if (QAction* preferences = menus->item(QStringLiteral("preferences"))) {
      QObject::disconnect(preferences, &QAction::triggered, nullptr, nullptr);
      QObject::connect(preferences, &QAction::triggered, &window, [&host] {
        channels::MethodChannel(host.messenger.ref(), "direzezoz/menu")
            .invokeMethod("openPreferences", {});
      });
    }
  }
  if (parser.isSet(review)) capture.start(window, *root);
  if (!files.isEmpty()) direzezoz::openFilesWhenReady(root, &window, files);
  QObject::connect(&instance, &direzezoz::SingleInstance::filesReceived, &window,
                   [root, &window](const QStringList& paths) {
                     direzezoz::openFilesWhenReady(root, &window, paths);
                   });

  return QApplication::exec();
}
