// The desktop frame on the offscreen platform: start-up sequence, error view,
// routes, navigation and the language switch; and, in a child process, the
// window closed during the splash.
#include "app/main_menu_bar.hpp"
#include "app/open_files.hpp"
#include "app/run_direzezoz_desktop.hpp"
#include "app/single_instance.hpp"
#include "channels/app_method_channel.hpp"
#include "channels/plugin_client.hpp"
#include "channels/qt_dispatcher.hpp"
#include "services/document_session.hpp"
#include "services/offline_validation_service.hpp"
#include "services/recent_files.hpp"
#include "state/app_context.hpp"
#include "state/document_state.hpp"
#include "state/placement_state.hpp"
#include "tessel_app/app/app_navigation.hpp"
#include "tessel_app/app/app_navigator_key.hpp"
#include "tessel_app/core/controllers/locale_controller.hpp"
#include "tessel_app/core/controllers/theme_controller.hpp"
#include "tessel_app/core/services/shared_preferences_service.hpp"
#include "tessel_app/core/utils/completion.hpp"
#include "tessel_app_updater/updater/app_updater.hpp"
#include "tessel_app_updater/updater/update_check_tile.hpp"
#include "tessel_app_updater_plugin_c_api.h"
#include "tessel_ui_theme/colors/app_color_scheme.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/qt_run_task.hpp"
#include "testing/temp_dir.hpp"
#include "testing/trust_services_lab.hpp"
#include "views/about/about_dialog.hpp"
#include "views/document/document_view.hpp"
#include "views/document/drop_target_view.hpp"
#include "views/document/drop_zone_panel.hpp"
#include "views/document/navigation_panel.hpp"
#include "views/document/pdf_viewer.hpp"
#include "views/home/recent_files_list.hpp"
#include "views/home_screen.hpp"
#include "views/settings/settings_screen.hpp"
#include "views/side_panel/signatures_panel.hpp"
#include "views/startup_error_view.hpp"
#include "views/token/token_section.hpp"
#include "views/updates/update_notice.hpp"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QLocalSocket>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <thread>

namespace velmora::direzezoz {
namespace {

using tessel::App;

// Looks the preferences service up through the current injector on each call, so it works only
// after a start-up has installed one. Predicates polled in a wait can call it again and again and
// see the latest stored value; the tests read "" as nothing recorded yet.
QString preferencesValue(const QString& key) {
  return App::get<tessel::SharedPreferencesService>()->getString(key);
}

// Gives each test its own preferences directory, application context and main window, and start()
// runs the real start-up sequence in them. TearDown() drops the global injector while the members
// still exist; after it the members are destroyed in reverse order of declaration.
class AppFrameTest : public ::testing::Test {
 protected:
  // The path has to be set before start(), because QSettings::setPath() has no effect on QSettings
  // objects that already exist. A test then writes its preferences below its own temporary
  // directory and finds none left by another test.
  void SetUp() override {
    // Each test starts as a fresh installation on an English system.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromStdString(dir_.path().string()));
    // The tests that begin in or return to the system language compare against English texts, so
    // they depend on this value and not on the machine's own locale.
    qputenv("LANG", "en_US.UTF-8");
  }
  void TearDown() override { App::setInjector(nullptr); }

  // Starts the application in window_ and runs the event loop until the root reports ready or a
  // bootstrap error, for five seconds at most. The root is returned in both cases, and after a
  // timeout too, since EXPECT does not leave the method; callers therefore check ready()
  // themselves.
  DirEzezozApp* start(DesktopOptions options) {
    // The update step has a test of its own below, with its plugin; here it
    // would find none.
    if (!options.steps.initializeUpdateService) options.steps.initializeUpdateService = nothing;
    // Replaces whatever releaseToken the caller put in the options with one that counts calls in
    // the fixture. A test that needs its own release has to call runDirEzezozDesktop() directly,
    // as the one on the order of the steps does.
    options.releaseToken = [this]() -> QCoro::Task<void> {
      ++releases_;
      co_return;
    };
    DirEzezozApp* root = runDirEzezozDesktop(window_, std::move(options));
    EXPECT_TRUE(QTest::qWaitFor([root] { return root->ready() || root->bootstrapError(); }, 5000));
    return root;
  }

  // A start-up step that succeeds at once. The co_return is what makes it a coroutine, so it can
  // stand wherever the options expect a function returning a task.
  static QCoro::Task<void> nothing() { co_return; }

  // Declared first and so destroyed last: the directory with the preferences and the test's
  // documents outlives the context and the window that work with them.
  testing::TempDir dir_;
  AppContext context_;  // before the window, whose widgets read it
  MainWindow window_;
  int releases_ = 0;
};

TEST_F(AppFrameTest, FailingTokenStepShowsTheErrorAndStopsTheSequence) {
  bool laterStepRan = false;
  DesktopOptions options;
  // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
  // exception is then kept in the task and surfaces where the start-up sequence awaits it, as a
  // real step's failure would, instead of leaving the plain call.
  options.steps.initializeTokenPlatform = []() -> QCoro::Task<void> {
    throw std::runtime_error("NCryptOpenStorageProvider failed: -2146893794");
    co_return;
  };
  options.steps.initializeTokenService = [&]() -> QCoro::Task<void> {
    laterStepRan = true;
    co_return;
  };
  DirEzezozApp* root = start(std::move(options));
  ASSERT_TRUE(root->bootstrapError().has_value());
  EXPECT_FALSE(root->ready());
  EXPECT_FALSE(laterStepRan);
  const QString text = *root->bootstrapError();
  // The error text is the exception's message, a line break, and then the trace beginning with
  // frame "#0  ". The count below asks for at least four line breaks, so a message with only one
  // or two frames does not pass.
  EXPECT_TRUE(text.startsWith("NCryptOpenStorageProvider failed: -2146893794\n#0  "))
      << text.toStdString();
  EXPECT_GT(text.count('\n'), 3) << "a stack trace follows the failure";
  auto* view = root->findChild<StartupErrorView*>();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->isVisible());
  // The view shows exactly the string the root reports, so what a user copies from the window is
  // the full message with its trace.
  EXPECT_EQ(view->text(), text);
  // The navigator never got mounted.
  try {
    // With the start-up stopped no navigator is mounted, so asking for the path must throw. FAIL()
    // reports and returns from the test, so a call that comes back normally cannot slip through;
    // the message is compared word for word.
    App::currentPath();
    FAIL() << "no error";
  } catch (const tessel::StateError& e) {
    EXPECT_STREQ(e.what(), "App navigation: navigator ещё не смонтирован");
  }
}

TEST_F(AppFrameTest, StepsRunInOrderAndAFailureAnywhereStopsTheRest) {
  const std::vector<std::string> all{"token platform", "token service", "update service"};
  // The index runs one past the last step on purpose. The values 0, 1 and 2 make that step fail,
  // and 3 matches no step, so the last pass is the successful start-up.
  for (std::size_t failing = 0; failing <= all.size(); ++failing) {
    SCOPED_TRACE(failing);
    std::vector<std::string> ran;
    // Builds the step with the given index: it records its name first and then throws if it is the
    // failing one, so a failed step still appears in ran. The index is copied into the inner
    // lambda because that lambda outlives this call, while ran and failing last for the whole
    // pass.
    auto step = [&](std::size_t index) {
      return [&, index]() -> QCoro::Task<void> {
        ran.push_back(all[index]);
        if (index == failing) throw std::runtime_error(all[index] + " failed");
        co_return;
      };
    };
    // A window of its own for each pass, in place of the fixture's, so that a root left by the
    // previous pass cannot be mistaken for this one. It goes away with its contents at the end of
    // the loop body.
    MainWindow window;
    DesktopOptions options;
    options.steps.initializeTokenPlatform = step(0);
    options.steps.initializeTokenService = step(1);
    options.steps.initializeUpdateService = step(2);
    options.releaseToken = nothing;
    DirEzezozApp* root = runDirEzezozDesktop(window, std::move(options));
    ASSERT_TRUE(QTest::qWaitFor([root] { return root->ready() || root->bootstrapError(); }, 5000));
    // The core services came first: the preferences were opened and read.
    EXPECT_TRUE(App::get<tessel::SharedPreferencesService>()->initialized());
    // The failing step counts as run. With failing = 1 the expected list has two names, "token
    // platform" and "token service"; with failing = 3 it has all three.
    const std::size_t expectedRuns = failing < all.size() ? failing + 1 : all.size();
    EXPECT_EQ(ran,
              std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(expectedRuns)));
    EXPECT_EQ(root->ready(), failing == all.size());
    if (failing < all.size()) {
      EXPECT_TRUE(
          root->bootstrapError()->startsWith(QString::fromStdString(all[failing] + " failed\n")));
    }
  }
}

// The palette is read right after each assignment, without running the event loop. The theme
// controller's change therefore has to reach the application palette synchronously; a repaint put
// off to the loop would fail here.
TEST_F(AppFrameTest, ThemeChangeWhileRunningRepaintsInTheOtherScheme) {
  DesktopOptions options;
  options.steps.initializeTokenPlatform = nothing;
  ASSERT_TRUE(start(std::move(options))->ready());
  auto themes = App::get<tessel::ThemeController>();
  themes->theme = tessel::ThemeMode::dark;
  EXPECT_EQ(qApp->palette().color(QPalette::Window), tessel::AppColorScheme::corvaneDark().surface);
  themes->theme = tessel::ThemeMode::light;
  EXPECT_EQ(qApp->palette().color(QPalette::Window),
            tessel::AppColorScheme::corvaneLight().surface);
}

// Follows one visit to Settings from push to close. The route is recorded when it is left, not
// when it is entered, so the preference is checked once while the page is open and once after
// Escape.
TEST_F(AppFrameTest, RoutesAndTheLastRouteRecordedWhenSettingsClose) {
  DesktopOptions options;
  options.steps.initializeTokenPlatform = nothing;
  DirEzezozApp* root = start(std::move(options));
  ASSERT_TRUE(root->ready()) << root->bootstrapError().value_or("").toStdString();
  EXPECT_EQ(App::currentPath(), "/");
  EXPECT_EQ(window_.windowTitle(), "Velmora PDF Signer");
  EXPECT_EQ(window_.minimumSize(), QSize(900, 600));
  auto* panel = root->findChild<QWidget*>("sidePanel");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->width(), HomeScreen::kPanelWidth);

  bool closed = false;
  // The task returned by pushNamed() completes when the pushed route closes, so the flag turns
  // true at that moment. The lambda is kept in a named variable because the suspended coroutine
  // reaches its captures through the lambda object.
  auto open = [&]() -> QCoro::Task<void> {
    co_await App::pushNamed("/settings");
    closed = true;
  };
  auto settings = open();
  EXPECT_EQ(App::currentPath(), "/settings");
  EXPECT_EQ(preferencesValue("kLastRoute"), "") << "recorded only when the route closes";
  QTest::qWait(350);  // the slide-in
  // Escape is sent to the page on top of the navigator, not to the window, because the page is
  // what handles the key. The wait before it lets the slide-in finish.
  QTest::keyClick(App::ctx().currentPage(), Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return closed; }, 2000));
  EXPECT_EQ(App::currentPath(), "/");
  // Polled apart from the closed flag: the write of the preference may follow the completion of
  // the push, and the test does not fix an order between the two.
  EXPECT_TRUE(QTest::qWaitFor([] { return preferencesValue("kLastRoute") == "/settings"; }, 2000));
}

TEST_F(AppFrameTest, SystemRoutesAreNeverRecorded) {
  DesktopOptions options;
  options.steps.initializeTokenPlatform = nothing;
  ASSERT_TRUE(start(std::move(options))->ready());
  // A navigator with system routes in place of the application's.
  std::vector<tessel::Navigator::Route> routes{{"/", [] { return new QWidget; }}};
  // The list mixes top-level paths with nested ones such as "/onboarding/start" and "/auth/login",
  // so both an exact system route and a path below one are covered.
  for (const char* path : {"/auth", "/error", "/onboarding/start", "/auth/login"}) {
    routes.push_back({path, [] { return new QWidget; }});
  }
  tessel::Navigator navigator(routes, "/");
  // App::pushNamed() and App::pop() find their navigator through this key, so swapping the pointer
  // sends the calls below to the local navigator with its empty pages.
  App::get<tessel::AppNavigatorKey>()->navigator = &navigator;
  for (const char* path : {"/auth", "/error", "/onboarding/start", "/auth/login"}) {
    bool closed = false;
    auto visit = [&]() -> QCoro::Task<void> {
      co_await App::pushNamed(path);
      closed = true;
    };
    auto task = visit();
    App::pop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed; }, 1000));
    // The flag can turn true before a preference write has happened. The short wait gives a
    // wrongly made record time to arrive; without it the check for an empty value could pass too
    // early.
    QTest::qWait(20);
    EXPECT_EQ(preferencesValue("kLastRoute"), "") << path;
  }
}

TEST_F(AppFrameTest, SwitchingTheLocaleRetranslatesTheShownView) {
  DesktopOptions options;
  options.steps.initializeTokenPlatform = nothing;
  DirEzezozApp* root = start(std::move(options));
  ASSERT_TRUE(root->ready());
  auto* panel = root->findChild<DropZonePanel*>();
  ASSERT_NE(panel, nullptr);
  // The label is looked up once and read after every change, so the texts must be replaced in the
  // same widget. A view that rebuilt its labels on a language change would break this test even if
  // it looked right on screen.
  auto* hint = panel->idleView()->findChild<QLabel*>("dropZoneTitle");
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->text(), "Click to select or drag a file here");
  auto locales = App::get<tessel::LocaleController>();
  // The change reaches the views through the event loop.
  auto shows = [hint](const QString& text) {
    return QTest::qWaitFor([&] { return hint->text() == text; }, 2000);
  };
  locales->locale = "ru";
  EXPECT_TRUE(shows("Кликните для выбора или перетащите файл сюда")) << hint->text().toStdString();
  locales->locale = "sr";
  EXPECT_TRUE(shows("Kliknite za izbor ili prevucite fajl ovde")) << hint->text().toStdString();
  // Ends in the starting language, which shows that the English texts come back after two other
  // languages and not only when a view is first built.
  locales->locale = "en";
  EXPECT_TRUE(shows("Click to select or drag a file here")) << hint->text().toStdString();
}

TEST_F(AppFrameTest, MenuChannelOpensTheSettingsOnce) {
  // The order of these locals matters: the messenger refers to the dispatcher, and the registrar
  // further down refers to the messenger. The messenger becomes the default before start(),
  // because the update step talks to the plugin during the start-up.
  channels::QtDispatcher dispatcher(QCoreApplication::instance());
  channels::HostMessenger messenger(dispatcher);
  channels::setDefaultMessenger(&messenger);
  // The start-up's update step, with the real updater plugin and framework;
  // its feed is a closed port on this machine, so an automatic check fails quietly.
  qputenv("VELMORA_UPDATE_FEED_URL", "http://127.0.0.1:9/appcast");
  qputenv("XDG_STATE_HOME", QByteArray::fromStdString(dir_.path().string()));
  qputenv("VELMORA_UPDATE_DOWNLOAD_DIR", QByteArray::fromStdString((dir_.path() / "dl").string()));
  // Held by pointer so that it can be released at a chosen moment at the end of the test, before
  // the default messenger is taken away, and not only when the scope closes.
  auto updaterRegistrar = std::make_unique<channels::HostRegistrar>(messenger);
  TesselAppUpdaterPluginCApiRegisterWithRegistrar(updaterRegistrar->ref());
  QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_APP_VERSION));
  DesktopOptions options;
  options.steps.initializeTokenPlatform = nothing;
  options.steps.initializeUpdateService = [] { return tessel::initAppUpdater(); };
  DirEzezozApp* root = start(std::move(options));
  ASSERT_TRUE(root->ready()) << root->bootstrapError().value_or("").toStdString();
  ASSERT_TRUE(tessel::AppUpdater::instance());

  // What the user has on the home screen stays as it is.
  documentState().selectedFile = QStringLiteral("/tmp/contract.pdf");
  placementState().signaturePlacement = SignaturePlacement{2, 40, 500, 250, 40};

  // The host's side of the channel, as the runner's menu sends.
  auto send = [&](const std::string& method) {
    // Sends one call and turns its asynchronous reply into a return value. The optional tells "no
    // reply yet" from any real reply. After two seconds without one the result is notImplemented,
    // which also fails the callers' comparison with success, so a lost reply is reported at both
    // places.
    std::optional<channels::MethodReply> reply;
    channels::MethodChannel(messenger.ref(), "direzezoz/menu")
        .invokeMethod(method, {}, [&](channels::MethodReply r) { reply = std::move(r); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }, 2000)) << method;
    return reply.value_or(channels::MethodReply::notImplemented());
  };
  EXPECT_EQ(send("openPreferences"), channels::MethodReply::success({}));
  EXPECT_EQ(App::currentPath(), "/settings");
  EXPECT_EQ(send("openPreferences"), channels::MethodReply::success({}));
  // The depth counts the home page and Settings. The second openPreferences must find the page
  // already open and leave the stack alone, while still answering success.
  EXPECT_EQ(App::ctx().depth(), 2) << "no second settings page";
  // A method name the menu handler does not know is answered with the same empty success, so the
  // sender gets no error for it.
  EXPECT_EQ(send("somethingElse"), channels::MethodReply::success({}));

  auto* settings = window_.findChild<SettingsScreen*>();
  ASSERT_NE(settings, nullptr);
  auto* tile = settings->findChild<tessel::UpdateCheckTile*>();
  ASSERT_NE(tile, nullptr);
  // The tile speaks the interface language, and changes with it.
  auto tileSays = [tile](const QString& check, const QString& automatic) {
    return QTest::qWaitFor(
        [&] {
          return tile->checkButton()->text() == check &&
                 tile->autoCheckSwitch()->text() == automatic;
        },
        2000);
  };
  EXPECT_TRUE(tileSays(QStringLiteral("Check for updates"), QStringLiteral("Check automatically")));
  auto locales = App::get<tessel::LocaleController>();
  locales->locale = "sr";
  EXPECT_TRUE(
      tileSays(QStringLiteral("Proveri ažuriranja"), QStringLiteral("Proveravaj automatski")))
      << tile->checkButton()->text().toStdString();
  locales->locale = "ru";
  EXPECT_TRUE(
      tileSays(QStringLiteral("Проверить обновления"), QStringLiteral("Проверять автоматически")))
      << tile->checkButton()->text().toStdString();
  locales->locale = "en";
  EXPECT_TRUE(tileSays(QStringLiteral("Check for updates"), QStringLiteral("Check automatically")));
  auto* version = settings->findChild<QLabel*>(QStringLiteral("versionText"));
  ASSERT_NE(version, nullptr);
  // The version is polled because it is not required to be there as soon as the page is built; the
  // page may fill it in later from the event loop.
  EXPECT_TRUE(QTest::qWaitFor([&] { return version->text() == VELMORA_APP_VERSION; }, 2000))
      << version->text().toStdString();

  QTest::keyClick(settings, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([] { return App::currentPath() == "/"; }, 2000));
  // The file and the placement set before the first menu call must be unchanged after Settings was
  // opened and closed. Page 2 and y = 500 are values that a reset or freshly built placement would
  // hardly have by chance.
  EXPECT_EQ(documentState().selectedFile.value(), QStringLiteral("/tmp/contract.pdf"));
  ASSERT_TRUE(placementState().signaturePlacement.value());
  EXPECT_EQ(placementState().signaturePlacement.value()->pageNumber, 2);
  EXPECT_EQ(placementState().signaturePlacement.value()->y, 500);
  documentState().selectedFile = std::nullopt;
  placementState().signaturePlacement = std::nullopt;
  // The updater instance and the default messenger are process-wide, while the messenger and the
  // dispatcher are locals of this test. They are undone in the reverse order of the set-up before
  // the scope ends; otherwise a later test could reach objects that are gone.
  tessel::AppUpdater::registerInstance(nullptr);
  updaterRegistrar.reset();
  channels::setDefaultMessenger(nullptr);
  // Environment variables outlast the test too. Left set, they would point the updater of a later
  // test at this test's feed and directories.
  for (const char* name :
       {"VELMORA_UPDATE_FEED_URL", "XDG_STATE_HOME", "VELMORA_UPDATE_DOWNLOAD_DIR"}) {
    qunsetenv(name);
  }
}

TEST_F(AppFrameTest, LanguageAndThemeAreChosenInSettingsWithKeysAndApplyAtOnce) {
  DesktopOptions options;
  options.steps.initializeTokenPlatform = nothing;
  DirEzezozApp* root = start(std::move(options));
  ASSERT_TRUE(root->ready());
  window_.show();
  (void)App::pushNamed(QStringLiteral("/settings"));
  QTest::qWait(350);
  auto* settings = window_.findChild<SettingsScreen*>();
  ASSERT_NE(settings, nullptr);
  QComboBox* language = settings->languageBox();
  QComboBox* theme = settings->themeBox();
  ASSERT_NE(language, nullptr);
  ASSERT_NE(theme, nullptr);
  EXPECT_EQ(language->currentText(), "English") << "a fresh English system";
  EXPECT_EQ(theme->currentText(), "System theme");
  EXPECT_EQ(language->accessibleName(), "Language");
  auto* title = settings->findChild<QLabel*>("settingsTitle");
  ASSERT_NE(title, nullptr);

  // Tab from the screen reaches the language box; Down picks the next one.
  settings->setFocus();
  // Five Tab presses at most: a focus chain that never reaches the box ends in the assertion below
  // instead of an endless loop. The key goes to whichever widget has the focus at that moment, as
  // it would with a real keyboard.
  for (int i = 0; i < 5 && QApplication::focusWidget() != language; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  ASSERT_EQ(QApplication::focusWidget(), language);
  // Arrows move through the list; Enter applies (a language per key press
  // would change the screen reader's voice at every step).
  QTest::keyClick(language, Qt::Key_Down);
  QTest::qWait(50);
  // Down has moved the box to Russian, yet the title must still be English after the wait. This is
  // the half of the rule that shows nothing is applied before Enter.
  EXPECT_EQ(title->text(), "Settings");
  QTest::keyClick(language, Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return title->text() == "Настройки"; }, 2000))
      << title->text().toStdString();
  EXPECT_EQ(language->currentText(), "Русский");
  EXPECT_EQ(theme->itemText(0), "Системная тема");
  EXPECT_EQ(preferencesValue("locale"), "ru");
  // From Russian one step down is Serbian. The list runs System language, English, Russian,
  // Serbian, so a reordering of it changes what these key presses select.
  QTest::keyClick(language, Qt::Key_Down);
  QTest::keyClick(language, Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return title->text() == "Podešavanja"; }, 2000))
      << title->text().toStdString();

  QTest::keyClick(language, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), theme);
  // End selects the last entry, the dark theme, but the controller must still hold the system
  // theme while the box has the focus. The change comes through only when the focus leaves,
  // without Enter.
  QTest::keyClick(theme, Qt::Key_End);
  EXPECT_EQ(App::get<tessel::ThemeController>()->theme.value(), tessel::ThemeMode::system);
  // Leaving the box applies what it shows.
  theme->clearFocus();
  EXPECT_EQ(App::get<tessel::ThemeController>()->theme.value(), tessel::ThemeMode::dark);
  EXPECT_EQ(qApp->palette().color(QPalette::Window), tessel::AppColorScheme::corvaneDark().surface);
  // The theme is stored as a number, and dark is kept as 2. Existing preferences are read back by
  // that number, so renumbering the modes would change the theme of users who already chose one.
  EXPECT_EQ(App::get<tessel::SharedPreferencesService>()->getInt("theme"), 2);
  // Back to the system's language: English on this machine.
  QTest::keyClick(language, Qt::Key_Home);
  // The key events are delivered to the box itself, so this works although the focus was cleared
  // above. Home goes to the first entry, and the stored value becomes "system", not the language
  // that it resolves to.
  QTest::keyClick(language, Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return title->text() == "Settings"; }, 2000));
  EXPECT_EQ(preferencesValue("locale"), "system");
  EXPECT_EQ(language->currentText(), "System language");
  // Changes the theme past the settings page, through the controller alone. The box has to listen
  // to the controller as well as write to it, or it would go on showing the dark theme.
  App::get<tessel::ThemeController>()->setTheme(tessel::ThemeMode::light);
  EXPECT_EQ(theme->currentText(), "Light") << "the box follows a change made elsewhere";
  App::pop();
}

TEST_F(AppFrameTest, TheLinuxFeedsPackageIsVerifiedThenHandedToTheInstallerOnly) {
  // The lab is shared between tests, so what this one publishes and the fault it sets have to be
  // undone at its end.
  auto& lab = testing::sharedLab();
  channels::QtDispatcher dispatcher(QCoreApplication::instance());
  channels::HostMessenger messenger(dispatcher);
  channels::setDefaultMessenger(&messenger);
  const std::filesystem::path downloads = dir_.path() / "downloads";
  qputenv("VELMORA_UPDATE_FEED_URL", QByteArray::fromStdString(lab.updateFeedUrl()));
  qputenv("VELMORA_UPDATE_PUBLIC_KEY",
          QByteArray::fromStdString(lab.updateFeed().publicKeyBase64()));
  qputenv("XDG_STATE_HOME", QByteArray::fromStdString(dir_.path().string()));
  qputenv("VELMORA_UPDATE_DOWNLOAD_DIR", QByteArray::fromStdString(downloads.string()));
  auto updaterRegistrar = std::make_unique<channels::HostRegistrar>(messenger);
  TesselAppUpdaterPluginCApiRegisterWithRegistrar(updaterRegistrar->ref());
  QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_APP_VERSION));
  // A tampered archive first: nothing may reach the installer.
  lab.updateFeed().publish("9.0.0", true);
  DesktopOptions options;
  options.steps.initializeTokenPlatform = nothing;
  options.steps.initializeUpdateService = [] { return tessel::initAppUpdater(); };
  DirEzezozApp* root = start(std::move(options));
  ASSERT_TRUE(root->ready()) << root->bootstrapError().value_or("").toStdString();
  QStringList handedOver;
  QStringList asked;
  // Stands in for the system's installer: it notes the path and reports success. The handler is
  // static and refers to locals of this test, so it must be removed before the test returns.
  tessel::UpdateCheckTile::setInstallHandOff([&](const QString& path) {
    handedOver.append(path);
    return true;
  });
  tessel::UpdateCheckTile::setInstallConfirmation(
      [&](QWidget*, const QString& version, const QString&) {
        asked.append(version);
        return true;
      });
  (void)App::pushNamed(QStringLiteral("/settings"));
  QTest::qWait(350);
  auto* tile = window_.findChild<tessel::UpdateCheckTile*>();
  ASSERT_NE(tile, nullptr);
  // A check ends in an error or with a file ready.
  auto checkAndWait = [&] {
    // The status is emptied first because the wait ends on any text that begins with "Error".
    // After the tampered archive that text is still there, and the second check would appear
    // finished before it had begun.
    tile->status = QString();
    tile->checkButton()->click();
    return QTest::qWaitFor(
        [&] {
          return tile->status.value().startsWith("Error") || !tile->readyFile.value().isEmpty();
        },
        20000);
  };
  ASSERT_TRUE(checkAndWait());
  EXPECT_TRUE(tile->status.value().startsWith("Error")) << tile->status.value().toStdString();
  EXPECT_TRUE(tile->readyFile.value().isEmpty());
  EXPECT_FALSE(tile->installButton()->isVisibleTo(tile));
  // Passes if the folder was never created or has nothing in it. The existence test has to come
  // first, since is_empty() throws for a path that does not exist.
  EXPECT_FALSE(std::filesystem::exists(downloads) && !std::filesystem::is_empty(downloads));

  lab.updateFeed().publish("9.0.0");
  ASSERT_TRUE(checkAndWait());
  ASSERT_FALSE(tile->readyFile.value().isEmpty()) << tile->status.value().toStdString();
  // The path is kept because the rest of the test works on that name: it puts other content there,
  // and later expects the next download of the same version to arrive under it.
  const QString ready = tile->readyFile.value();
  EXPECT_TRUE(ready.endsWith("velmora-pdf-signer_9.0.0_amd64.deb")) << ready.toStdString();
  EXPECT_EQ(testing::readBytes(ready.toStdString()), lab.updateFeed().genuineArchive());
  ASSERT_TRUE(tile->installButton()->isVisibleTo(tile));
  EXPECT_EQ(tile->installButton()->text(), "Install…");
  tile->installButton()->click();
  EXPECT_EQ(asked, QStringList{"9.0.0"}) << "the user is told first";
  // What is handed on is a private copy of the verified bytes, out of the
  // shared download folder.
  ASSERT_EQ(handedOver.size(), 1);
  EXPECT_NE(handedOver[0], ready);
  EXPECT_TRUE(handedOver[0].endsWith("/velmora-pdf-signer_9.0.0_amd64.deb"))
      << handedOver[0].toStdString();
  EXPECT_FALSE(handedOver[0].startsWith(QString::fromStdString(downloads.string())));
  EXPECT_EQ(testing::readBytes(handedOver[0].toStdString()), lab.updateFeed().genuineArchive());
  EXPECT_EQ(tile->status.value(), "The update was handed to your system's installer");

  // Bytes put where the verified file was, as a file or a link, are not
  // handed on.
  std::filesystem::remove(handedOver[0].toStdString());
  testing::writeBytes(ready.toStdString(), Bytes{'n', 'o', 't', ' ', 'i', 't'});
  tile->installButton()->click();
  // The count is still the one from the genuine file, so the click was refused. The verified
  // content is compared when Install… is pressed, not just when the download ends.
  EXPECT_EQ(handedOver.size(), 1);
  EXPECT_TRUE(
      tile->status.value().startsWith("The downloaded update changed after it was verified"))
      << tile->status.value().toStdString();
  // The plain file is removed first because create_symlink() fails if the name is taken. The link
  // points to a readable file, yet the tile answers "no longer there" and not "changed": a link in
  // this place is treated as a missing file and is not followed.
  std::filesystem::remove(ready.toStdString());
  std::filesystem::create_symlink("/etc/hostname", ready.toStdString());
  tile->installButton()->click();
  EXPECT_EQ(handedOver.size(), 1);
  EXPECT_TRUE(tile->status.value().startsWith("The downloaded update is no longer there"));

  // Bytes put in the file's place between the signature check and the moment
  // the window hears of it: the framework's report waits in the event loop
  // while this thread swaps the file, so the tile has read nothing of it. The
  // feed answers late, and the check is under way before the loop is held.
  std::filesystem::remove(ready.toStdString());
  // The old path has to go, because the wait further down looks for the same name again and would
  // otherwise be satisfied by the previous download's report.
  tile->readyFile = QString();
  lab.setFault(testing::Endpoint::updates,
               testing::Fault{.count = 1, .delay = std::chrono::milliseconds(1500)});
  tile->status = QString();
  tile->checkButton()->click();
  // The plugin has asked the framework by the time its "checking" event arrives.
  ASSERT_TRUE(QTest::qWaitFor([&] { return tile->status.value() == "Checking…"; }, 5000))
      << tile->status.value().toStdString();
  ASSERT_TRUE(tile->readyFile.value().isEmpty()) << "the report came before the loop was held";
  // The loop sleeps instead of using qWait() because it must not process events: the report would
  // then reach the tile before the file is swapped. It relies on the download being written
  // outside this thread. After twenty seconds it gives up and the assertion below reports it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(ready.toStdString()) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(std::filesystem::exists(ready.toStdString())) << "the framework wrote nothing";
  // A new file renamed over the name: the framework may still be writing its
  // own, which it then writes to nobody's name.
  const std::string impostor = ready.toStdString() + ".part";
  testing::writeBytes(impostor, bytesOf("a package signed by nobody"));
  std::filesystem::rename(impostor, ready.toStdString());
  // Running the loop again delivers the held report. The tile still offers the file, since the
  // path is the right one; the difference is found at the click.
  ASSERT_TRUE(QTest::qWaitFor([&] { return tile->readyFile.value() == ready; }, 20000))
      << tile->status.value().toStdString();
  ASSERT_TRUE(tile->installButton()->isVisibleTo(tile));
  // The earlier refused clicks may or may not have asked the user, and the test leaves that open.
  // Comparing with the count just before this click checks this question alone.
  const qsizetype askedBefore = asked.size();
  tile->installButton()->click();
  EXPECT_EQ(asked.size(), askedBefore + 1) << "asked, and then refused";
  EXPECT_EQ(handedOver.size(), 1);
  EXPECT_TRUE(
      tile->status.value().startsWith("The downloaded update changed after it was verified"))
      << tile->status.value().toStdString();
  lab.clearFaults();

  App::pop();
  // The handlers refer to handedOver and asked, which end with this test. Cleared here, they
  // cannot be called by a later test with dead references.
  tessel::UpdateCheckTile::setInstallHandOff(nullptr);
  tessel::UpdateCheckTile::setInstallConfirmation(nullptr);
  lab.updateFeed().publish("");
  tessel::AppUpdater::registerInstance(nullptr);
  updaterRegistrar.reset();
  channels::setDefaultMessenger(nullptr);
  for (const char* name : {"VELMORA_UPDATE_FEED_URL", "VELMORA_UPDATE_PUBLIC_KEY", "XDG_STATE_HOME",
                           "VELMORA_UPDATE_DOWNLOAD_DIR"}) {
    qunsetenv(name);
  }
}

TEST_F(AppFrameTest, SettingsWithoutAnUpdaterShowOnlyTheVersion) {
  DesktopOptions options;
  options.steps.initializeTokenPlatform = nothing;
  ASSERT_TRUE(start(std::move(options))->ready());
  // The instance is removed before Settings is opened, so the page is built without an updater.
  // The tile must then be absent altogether, not just hidden, while the version label remains.
  tessel::AppUpdater::registerInstance(nullptr);
  (void)App::pushNamed(QStringLiteral("/settings"));
  QTest::qWait(20);
  auto* settings = window_.findChild<SettingsScreen*>();
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->findChild<tessel::UpdateCheckTile*>(), nullptr);
  EXPECT_NE(settings->findChild<QLabel*>(QStringLiteral("versionText")), nullptr);
  App::pop();
}

// The switch is remembered, and the loads after it read it; the
// environment decides over it, and then the switch cannot be changed.
TEST_F(AppFrameTest, OfflineValidationIsASettingTheEnvironmentCanImpose) {
  DesktopOptions options;
  options.steps.initializeTokenPlatform = nothing;
  ASSERT_TRUE(start(std::move(options))->ready());
  (void)App::pushNamed(QStringLiteral("/settings"));
  QTest::qWait(20);
  auto* settings = window_.findChild<SettingsScreen*>();
  ASSERT_NE(settings, nullptr);
  QCheckBox* offline = settings->offlineValidationSwitch();
  ASSERT_NE(offline, nullptr);
  EXPECT_FALSE(offline->isChecked());
  EXPECT_TRUE(offline->isEnabled());
  EXPECT_FALSE(validatesOffline());
  // The click is aimed near the left edge, where the indicator is. A check box reacts only on its
  // indicator and label, so a click in the middle of a wide one could land on empty space and do
  // nothing.
  QTest::mouseClick(offline, Qt::LeftButton, {}, QPoint(8, offline->height() / 2));
  EXPECT_TRUE(QTest::qWaitFor(
      [] {
        // The stored value is compared as an optional, so a missing key does not count as a
        // choice. The write is polled because it need not be finished when the click returns.
        return App::get<tessel::SharedPreferencesService>()->getBool(kOfflineValidationKey) ==
               std::optional<bool>(true);
      },
      2000));
  EXPECT_TRUE(validatesOffline());
  App::pop();
  QTest::qWait(20);

  // Opened again, it shows what was chosen.
  (void)App::pushNamed(QStringLiteral("/settings"));
  QTest::qWait(20);
  // The earlier pointer belongs to the page that was closed, so the new page is looked up. The
  // short wait after the pop gives the old page time to leave the window before findChild()
  // searches it.
  settings = window_.findChild<SettingsScreen*>();
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(settings->offlineValidationSwitch()->isChecked());
  QTest::mouseClick(settings->offlineValidationSwitch(), Qt::LeftButton, {},
                    QPoint(8, settings->offlineValidationSwitch()->height() / 2));
  EXPECT_TRUE(QTest::qWaitFor([] { return !validatesOffline(); }, 2000));
  App::pop();
  QTest::qWait(20);

  // The stored setting is off at this point, so the answer can come only from the environment. It
  // changes without a restart, which means validatesOffline() reads the variable when asked; the
  // page then shows the switch on but disabled.
  qputenv("VELMORA_VALIDATE_OFFLINE", "1");
  EXPECT_TRUE(validatesOffline());
  (void)App::pushNamed(QStringLiteral("/settings"));
  QTest::qWait(20);
  settings = window_.findChild<SettingsScreen*>();
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(settings->offlineValidationSwitch()->isChecked());
  EXPECT_FALSE(settings->offlineValidationSwitch()->isEnabled());
  qunsetenv("VELMORA_VALIDATE_OFFLINE");
  App::pop();
}

TEST_F(AppFrameTest, FilesFromOutsideGoWhereADropOfThemWould) {
  DesktopOptions options;
  options.steps.initializeTokenPlatform = nothing;
  DirEzezozApp* root = start(std::move(options));
  ASSERT_TRUE(root->ready());
  const QString contract = QString::fromStdString((dir_.path() / "contract.pdf").string());
  testing::writeBytes(contract.toStdString(), testing::makeClassicPdf());
  const QString notes = QString::fromStdString((dir_.path() / "notes.txt").string());
  testing::writeBytes(notes.toStdString(), Bytes{'t', 'e', 'x', 't'});
  const QString missing = QString::fromStdString((dir_.path() / "gone.pdf").string());
  // One group of paths handed to the window, with a fragment of the error it must lead to. The
  // error is searched for inside the whole message, so the text around it may differ.
  struct Case {
    const char* what;
    QStringList paths;
    const char* error;  // the drop zone's error, as a drop of them gives
  };
  const std::vector<Case> cases{
      {"not a PDF", {notes}, "File must be in PDF format"},
      {"a missing file", {missing}, "does not exist"},
      // Several start a batch, which wants a certificate first.
      {"several PDFs", {missing, notes, missing}, "No valid certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both states are reset in every round. Left at error by the previous case, the loading state
    // would end the wait at once and the old message would be compared.
    documentState().documentLoadingState = LoadingState::idle;
    documentState().documentError = std::nullopt;
    openFilesFromOutside(&window_, c.paths);
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return documentState().documentLoadingState.value() == LoadingState::error; }, 3000));
    EXPECT_TRUE(documentState().documentError.value().value_or("").contains(c.error))
        << documentState().documentError.value().value_or("(none)").toStdString();
  }
  // While a question is on screen the files wait for its answer.
  documentState().documentLoadingState = LoadingState::idle;
  // The box is shown with show(), not exec(), so the test can go on while it is open. It is
  // allocated on the heap because WA_DeleteOnClose deletes it when it closes; the pointer must not
  // be used after close().
  auto* question =
      new QMessageBox(QMessageBox::Question, "Sign anyway?", "?", QMessageBox::Cancel, &window_);
  question->setAttribute(Qt::WA_DeleteOnClose);
  question->setWindowModality(Qt::ApplicationModal);
  question->show();
  openFilesFromOutside(&window_, {contract});
  // A wait in which nothing may happen: half a second of event processing gives a file opened too
  // early the chance to show itself. Closing the question, whatever the answer, then lets the
  // waiting file load.
  QTest::qWait(500);
  EXPECT_EQ(documentState().documentLoadingState.value(), LoadingState::idle);
  question->close();
  EXPECT_TRUE(QTest::qWaitFor(
      [] { return documentState().documentLoadingState.value() == LoadingState::loaded; }, 5000));
  EXPECT_EQ(documentState().selectedFile.value(), contract);
  // With Settings open, the window goes back to the document.
  (void)App::pushNamed(QStringLiteral("/settings"));
  QTest::qWait(350);
  // Even a file that does not exist brings the window back from Settings, because the error about
  // it is shown on the home page.
  openFilesFromOutside(&window_, {missing});
  EXPECT_TRUE(QTest::qWaitFor([] { return App::currentPath() == "/"; }, 2000));
  documentState().documentLoadingState = LoadingState::idle;
  documentState().documentError = std::nullopt;
}

// Relative luminance as WCAG defines it: the sRGB channels are made linear and weighted by how
// bright they look. Black gives 0 and white gives 1. The alpha channel is ignored, so the colours
// have to be opaque.
double luminance(QColor color) {
  auto channel = [](double c) {
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
         0.0722 * channel(color.blueF());
}
// The WCAG contrast ratio, with the lighter colour on top so that the order of the arguments does
// not matter. Two equal colours give 1; black and white give (1 + 0.05) / (0 + 0.05) = 21.
double contrast(QColor a, QColor b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Where the desktop would open a link: caught here instead.
class LinkCatcher : public QObject {
  Q_OBJECT

 public:
  // Qt keeps one handler for a scheme in the whole process and calls the slot by its name, through
  // the meta-object. The name given here has to match the slot below, and the class needs Q_OBJECT
  // and the moc file included at the end.
  LinkCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
  // Qt does not own the handler, so it has to be taken off before the object goes. Otherwise the
  // next https link would be sent to a destroyed receiver.
  ~LinkCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
  QList<QUrl> opened;

 public slots:
  void open(const QUrl& url) { opened.append(url); }
};

// The cast gives null if the window's menu bar is of another type, so callers check the result
// before they use it.
MainMenuBar* menuBarOf(MainWindow& window) { return qobject_cast<MainMenuBar*>(window.menuBar()); }

// The menus' items reach the document, the viewer and the help, with the
// platform's standard keys; the keys a view already owns still work (one
// owner each: Qt takes neither of two), and every item follows the language.
TEST_F(AppFrameTest, TheMenusOpenZoomAndCloseTheDocumentAndFollowTheLanguage) {
  DesktopOptions options;
  options.steps.initializeTokenPlatform = nothing;
  DirEzezozApp* root = start(std::move(options));
  ASSERT_TRUE(root->ready());
  window_.show();
  window_.activateWindow();
  // Shortcuts fire only in the active window, so the key presses below would do nothing before
  // this.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  MainMenuBar* bar = menuBarOf(window_);
  ASSERT_NE(bar, nullptr);
  auto* home = window_.findChild<HomeScreen*>();
  ASSERT_NE(home, nullptr);
  const QString contract = QString::fromStdString((dir_.path() / "contract.pdf").string());
  // Two pages make the wait for pageCount() meaningful: the viewer has to have loaded this
  // document, not merely exist.
  testing::PdfFixtureOptions pages;
  pages.pages = 2;
  testing::writeBytes(contract.toStdString(), testing::makeClassicPdf(pages));
  int chooser = 0;
  // Replaces the file dialog, which would block the test, with a function that returns the
  // prepared file and counts its calls. The count shows how often one key press or menu item asked
  // for a file.
  home->dropZone()->setFilePicker([&](QWidget*) {
    ++chooser;
    return QStringList{contract};
  });

  EXPECT_EQ(bar->item("open")->shortcut(), QKeySequence(QKeySequence::Open));
  // Looks through the list of shortcuts, because closing may have more than one key and Ctrl+W
  // need not be the first. The other items are compared by their first shortcut.
  EXPECT_TRUE(bar->item("close")->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_W)));
  EXPECT_EQ(bar->item("quit")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  EXPECT_EQ(bar->item("zoomIn")->shortcut(), QKeySequence(QKeySequence::ZoomIn));
  EXPECT_EQ(bar->item("zoomOut")->shortcut(), QKeySequence(QKeySequence::ZoomOut));
  EXPECT_EQ(bar->item("fitWidth")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_0));
  EXPECT_EQ(bar->item("preferences")->menuRole(), QAction::PreferencesRole);
  // The items' enabled and checked states are brought up to date by this call, so the test makes
  // it before reading them after a change of the document or the zoom.
  bar->updateItems();
  EXPECT_FALSE(bar->item("close")->isEnabled()) << "nothing open to close";
  EXPECT_FALSE(bar->item("zoomIn")->isEnabled());

  // Ctrl+O in the window opens the chooser once.
  ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::focusWidget() != nullptr; }, 2000));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::ControlModifier);
  // Exactly one call covers two mistakes: a shortcut with two owners is ambiguous to Qt and
  // triggers neither, giving 0, while a key handled by both the view and the menu gives 2.
  EXPECT_EQ(chooser, 1);
  ASSERT_TRUE(QTest::qWaitFor(
      [] { return documentState().documentLoadingState.value() == LoadingState::loaded; }, 10000));
  PdfViewer* viewer = home->dropZone()->documentView()->viewer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->pageCount() == 2; }, 5000));

  // View: the viewer's own steps, and back to its width.
  bar->updateItems();
  EXPECT_TRUE(bar->item("zoomIn")->isEnabled());
  EXPECT_FALSE(bar->item("fitWidth")->isEnabled()) << "already fitted";
  bar->item("zoomIn")->trigger();
  // Zoom is relative to the fitted width, which is 1.0. One step in multiplies by kZoomStep, and
  // one step out from 1.0 divides by it, as checked further down.
  EXPECT_DOUBLE_EQ(viewer->zoom(), PdfViewer::kZoomStep);
  bar->updateItems();
  ASSERT_TRUE(bar->item("fitWidth")->isEnabled());
  bar->item("fitWidth")->trigger();
  EXPECT_DOUBLE_EQ(viewer->zoom(), 1.0);
  bar->item("zoomOut")->trigger();
  EXPECT_DOUBLE_EQ(viewer->zoom(), 1.0 / PdfViewer::kZoomStep);
  // The viewer's keys are still the viewer's.
  viewer->setFocus(Qt::OtherFocusReason);
  // The menu's Fit Width item shows Ctrl+0 as well. The key must still bring the zoom back from 1
  // / kZoomStep to 1.0 while the viewer has the focus, so the two must not both claim it.
  QTest::keyClick(viewer, Qt::Key_0, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(viewer->zoom(), 1.0);
  QAction* panel = bar->item("signaturesPanel");
  ASSERT_TRUE(panel->isChecked());
  panel->trigger();
  EXPECT_FALSE(home->signaturesPanel()->isVisible());
  panel->trigger();
  EXPECT_TRUE(home->signaturesPanel()->isVisible());
  // Fit page; the side panel of pages and bookmarks, on F4 anywhere in the
  // window, stays as it was left for the documents that follow.
  bar->updateItems();
  ASSERT_TRUE(bar->item("fitPage")->isEnabled());
  bar->item("fitPage")->trigger();
  EXPECT_TRUE(viewer->fitsPage());
  QAction* sidePanel = bar->item("sidePanel");
  EXPECT_EQ(sidePanel->shortcut(), QKeySequence(Qt::Key_F4));
  NavigationPanel* navigation = home->dropZone()->documentView()->navigationPanel();
  bar->updateItems();
  EXPECT_FALSE(sidePanel->isChecked());
  EXPECT_FALSE(navigation->isVisible());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4);
  EXPECT_TRUE(navigation->isVisible());
  bar->updateItems();
  EXPECT_TRUE(sidePanel->isChecked());

  // Ctrl+W closes the document; File → Open… opens the chooser again.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
  EXPECT_EQ(documentState().documentLoadingState.value(), LoadingState::idle);
  bar->updateItems();
  bar->item("open")->trigger();
  EXPECT_EQ(chooser, 2);
  ASSERT_TRUE(QTest::qWaitFor(
      [] { return documentState().documentLoadingState.value() == LoadingState::loaded; }, 10000));
  // isHidden() asks only whether the panel itself was hidden, while isVisible() also depends on
  // its parents. The document view may not be on screen yet at this moment, so isVisible() could
  // be false although the panel was kept.
  EXPECT_FALSE(navigation->isHidden()) << "kept for the next document";
  sidePanel->trigger();
  EXPECT_TRUE(navigation->isHidden());
  bar->updateItems();
  bar->item("close")->trigger();
  EXPECT_EQ(documentState().documentLoadingState.value(), LoadingState::idle);

  // Help: the documentation page the token panel links, and About.
  {
    LinkCatcher links;
    bar->item("tokenHelp")->trigger();
    ASSERT_EQ(links.opened.size(), 1);
    EXPECT_EQ(links.opened[0], QUrl(tokenSetupUrl()));
    EXPECT_TRUE(tokenSetupUrl().endsWith("/docs/token-setup"));
  }
  // The version is set after the window was built and just before About is opened, so the dialog
  // has to read it when it is made and not at start-up.
  QCoreApplication::setApplicationVersion(QStringLiteral("4.5.6"));
  bar->item("about")->trigger();
  AboutDialog* about = nullptr;
  // The predicate also assigns the pointer: findChild() gives null until the dialog exists, and
  // the && keeps isVisible() from being called on it. After a successful wait the pointer is set.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (about = window_.findChild<AboutDialog*>()) && about->isVisible(); }, 2000));
  auto* version = about->findChild<QLabel*>(QStringLiteral("aboutVersion"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->text(), "Version 4.5.6");
  QStringList shown;
  // Collects the text of every label, since the libraries' names and licences are looked for
  // anywhere in the dialog and not in a fixed order or widget.
  for (QLabel* label : about->findChildren<QLabel*>()) shown << label->text();
  for (const AboutDialog::Library& library : AboutDialog::libraries()) {
    EXPECT_TRUE(shown.contains(QString::fromUtf8(library.name))) << library.name;
    EXPECT_TRUE(shown.contains(QString::fromUtf8(library.licence))) << library.licence;
  }
  about->close();
  // No updater registered here: nothing to check with.
  bar->updateItems();
  EXPECT_FALSE(bar->item("checkForUpdates")->isEnabled());

  // Every title and item changes with the language.
  auto locales = App::get<tessel::LocaleController>();
  const std::vector<std::tuple<const char*, const char*, const char*, const char*>> languages{
      {"ru", "&Файл", "&Открыть…", "Проверить &обновления"},
      {"sr", "&Fajl", "&Otvori…", "Proveri &ažuriranja"},
      {"en", "&File", "&Open…", "Check for &updates"}};
  // Only the menu's title is waited for; the two items are read directly after it. All the texts
  // therefore have to be replaced in one go, or the items would still be in the previous language.
  for (const auto& [language, file, open, check] : languages) {
    locales->locale = QString::fromLatin1(language);
    EXPECT_TRUE(
        QTest::qWaitFor([&, file = file] { return bar->fileMenu()->title() == file; }, 2000))
        << language << ": " << bar->fileMenu()->title().toStdString();
    EXPECT_EQ(bar->item("open")->text(), QString::fromUtf8(open)) << language;
    EXPECT_EQ(bar->item("checkForUpdates")->text(), QString::fromUtf8(check)) << language;
  }
}

// The start screen and File → Open Recent list what was opened, the newest
// first, ten at most, each once; a file that has gone is left out when the
// list is shown; an entry opens its file; the list can be emptied.
TEST_F(AppFrameTest, RecentDocumentsAreListedOpenedPrunedAndCleared) {
  DesktopOptions options;
  options.steps.initializeTokenPlatform = nothing;
  DirEzezozApp* root = start(std::move(options));
  ASSERT_TRUE(root->ready());
  window_.show();
  auto* home = window_.findChild<HomeScreen*>();
  ASSERT_NE(home, nullptr);
  MainMenuBar* bar = menuBarOf(window_);
  ASSERT_NE(bar, nullptr);
  RecentFilesList* list = home->recentFiles();
  EXPECT_FALSE(list->isVisible()) << "nothing opened yet";

  // Waits for a document to finish loading and returns whether it did, so callers can assert it
  // and stop at the document that failed.
  const auto loaded = [] {
    return QTest::qWaitFor(
        [] { return documentState().documentLoadingState.value() == LoadingState::loaded; }, 10000);
  };
  QStringList files;
  // Twelve documents are two more than the list holds, so the first two must drop out. files
  // counts from 0, so files[5] is "contract 6.pdf".
  for (int i = 1; i <= 12; ++i) {
    const QString path =
        QString::fromStdString((dir_.path() / ("contract " + std::to_string(i) + ".pdf")).string());
    testing::writeBytes(path.toStdString(), testing::makeClassicPdf());
    files.append(path);
    (void)DocumentSession::open(path);
    ASSERT_TRUE(loaded()) << i;
  }
  // Opened again: first, and not twice. A file that does not open is not listed.
  (void)DocumentSession::open(files[5]);
  ASSERT_TRUE(loaded());
  (void)DocumentSession::open(QString::fromStdString((dir_.path() / "gone.pdf").string()));
  ASSERT_TRUE(QTest::qWaitFor(
      [] { return documentState().documentLoadingState.value() == LoadingState::error; }, 10000));
  // After the twelve the list reads 12, 11, 10 and so on down to 3. Opening contract 6 again moves
  // it to the front and closes the gap, giving 6, 12, 11, 10, 9, 8, 7, 5, 4, 3; the missing file
  // adds nothing.
  const QStringList expected{files[5], files[11], files[10], files[9], files[8],
                             files[7], files[6],  files[4],  files[3], files[2]};
  EXPECT_EQ(recentFiles().value(), expected);
  // Stored at once, in the same order.
  const QString stored = preferencesValue(kRecentFilesKey);
  EXPECT_TRUE(stored.contains(QStringLiteral("contract 6.pdf"))) << stored.toStdString();

  // The error view is a start screen too: the list is under it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 2000));
  EXPECT_EQ(list->shownPaths(), expected);
  EXPECT_EQ(list->listView()->model()->index(0, 0).data().toString(), "contract 6.pdf");
  EXPECT_EQ(list->listView()->accessibleName(), "Recent documents");
  EXPECT_GE(home->tabChain().indexOf(list->listView()), 0) << "reachable with Tab";

  // A file removed meanwhile is gone the next time the list is shown.
  DocumentSession::close();
  (void)DocumentSession::open(files[2]);
  ASSERT_TRUE(loaded());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, 2000))
      << "not over an open document";
  // Contract 11 is removed while the list is hidden, so the check for missing files has to happen
  // when the list is shown again.
  std::filesystem::remove(files[10].toStdString());
  DocumentSession::close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 2000));
  EXPECT_FALSE(list->shownPaths().contains(files[10]));
  EXPECT_EQ(list->shownPaths().front(), files[2]);
  // Opening contract 3 only moved it from the last place to the first, so there were still ten
  // entries; the deleted contract 11 leaves nine. A dropped older document does not come back to
  // fill the place.
  EXPECT_EQ(list->shownPaths().size(), 10 - 1);

  // The menu lists the same, numbered, and leaves out what has gone since.
  std::filesystem::remove(files[9].toStdString());
  // The menu is filled when it is about to open. Sending the signal by hand does that without
  // showing the menu, which would grab the input.
  emit bar->recentMenu()->aboutToShow();
  QStringList menuPaths;
  QStringList menuTexts;
  for (QAction* action : bar->recentMenu()->actions()) {
    // The menu also holds entries that are not files, such as the one that clears the list, so the
    // file entries are picked by their object name.
    if (action->objectName() != "recentFile") continue;
    menuPaths << action->data().toString();
    menuTexts << action->text();
  }
  EXPECT_EQ(menuPaths, recentFiles().value());
  EXPECT_FALSE(menuPaths.contains(files[9]));
  // The digit after the ampersand is the entry's access key and starts at 1. value(0) gives an
  // empty text for an empty menu, so that case is a failed comparison and not a crash.
  EXPECT_EQ(menuTexts.value(0), "&1 contract 3.pdf");
  EXPECT_TRUE(QTest::qWaitFor([&] { return list->shownPaths() == menuPaths; }, 2000))
      << "the start screen follows";

  // Enter on a row opens its file; so does a menu entry.
  list->listView()->setFocus(Qt::TabFocusReason);
  list->listView()->setCurrentIndex(list->listView()->model()->index(1, 0));
  QTest::keyClick(list->listView(), Qt::Key_Return);
  ASSERT_TRUE(loaded());
  EXPECT_EQ(documentState().selectedFile.value(), menuPaths[1]);
  DocumentSession::close();
  emit bar->recentMenu()->aboutToShow();
  for (QAction* action : bar->recentMenu()->actions()) {
    if (action->data().toString() == files[3]) action->trigger();
  }
  ASSERT_TRUE(loaded());
  EXPECT_EQ(documentState().selectedFile.value(), files[3]);
  // Opening through the menu counts as opening: contract 4 moves to the front, just as a file
  // chosen in the dialog or the list does.
  EXPECT_EQ(recentFiles().value().front(), files[3]);

  // "Clear the list" empties the list, the store and the menu.
  DocumentSession::close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 2000));
  list->clearButton()->click();
  EXPECT_TRUE(recentFiles().value().isEmpty());
  // Clearing writes an empty array instead of removing the key, so the store itself shows that the
  // list was emptied.
  EXPECT_EQ(preferencesValue(kRecentFilesKey), "[]");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, 2000));
  emit bar->recentMenu()->aboutToShow();
  // The entries are rebuilt by the signal above, so they are looked up only after it. An empty
  // list keeps the clear item, disabled, and gains a placeholder.
  ASSERT_NE(bar->item("clearRecent"), nullptr);
  EXPECT_FALSE(bar->item("clearRecent")->isEnabled());
  EXPECT_NE(bar->item("noRecentFiles"), nullptr);
}

// The language box shows the language chosen in its list with the pointer
// (it painted blank after Russian was chosen so).
TEST_F(AppFrameTest, TheLanguageChosenWithThePointerIsShownInTheBox) {
  DesktopOptions options;
  options.steps.initializeTokenPlatform = nothing;
  ASSERT_TRUE(start(std::move(options))->ready());
  window_.show();
  window_.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  (void)App::pushNamed(QStringLiteral("/settings"));
  QTest::qWait(350);
  auto* settings = window_.findChild<SettingsScreen*>();
  ASSERT_NE(settings, nullptr);
  QComboBox* language = settings->languageBox();
  // As a pointer leaves it: the box has the keyboard's focus.
  language->setFocus(Qt::MouseFocusReason);
  auto* title = settings->findChild<QLabel*>("settingsTitle");
  // Each entry holds the row to click, the name the box must show and the page's title in that
  // language. Row 0, the system language, is left out, and English comes last so that the box
  // leaves a non-Latin name again.
  for (const auto& [row, shown, heading] : std::vector<std::tuple<int, const char*, const char*>>{
           {2, "Русский", "Настройки"}, {3, "Srpski", "Podešavanja"}, {1, "English", "Settings"}}) {
    SCOPED_TRACE(shown);
    language->showPopup();
    QListView* list = qobject_cast<QListView*>(language->view());
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 2000));
    // visualRect() is given in the coordinates of the list's viewport, so the click has to go to
    // the viewport and not to the list itself.
    const QRect item = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    ASSERT_TRUE(QTest::qWaitFor([&, heading = heading] { return title->text() == heading; }, 2000))
        << title->text().toStdString();
    QTest::qWait(50);
    EXPECT_EQ(language->currentText(), QString::fromUtf8(shown));
    EXPECT_FALSE(list->isVisible());
    // The name's letters stand out from the box's own colour (4.5:1), in
    // the box's inner part, the focus ring and the arrow left out.
    const QImage drawn = language->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The grabbed image is in device pixels while the widget's size is in logical ones, so the
    // rectangle below is scaled by this factor. On a screen with factor 2 the margin of 8 becomes
    // 16 pixels.
    const int ratio = qRound(drawn.devicePixelRatio());
    // For a box of 200 by 32 at factor 1 this leaves x from 8 to 159 and y from 6 to 25. QRect's
    // right and bottom belong to the rectangle, which is why the loops below use <=.
    const QRect inner = QRect(QPoint(0, 0), language->size() * ratio)
                            .adjusted(8 * ratio, 6 * ratio, -40 * ratio, -6 * ratio);
    std::map<QRgb, int> counts;
    for (int y = inner.top(); y <= inner.bottom(); ++y) {
      for (int x = inner.left(); x <= inner.right(); ++x) ++counts[drawn.pixel(x, y)];
    }
    // The most frequent colour is taken as the background, since letters cover far less of the box
    // than the area around them. This works in both themes without knowing their colours.
    const QColor background(
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
          return a.second < b.second;
        })->first);
    // Starts at 1, the lowest ratio there is. A box painted without its text has only its
    // background colour and stays at 1, well under 4.5. The best ratio is used because the
    // letters' smoothed edges have weaker colours.
    double best = 1;
    for (const auto& [rgb, count] : counts)
      best = std::max(best, contrast(QColor(rgb), background));
    EXPECT_GE(best, 4.5) << "the box is drawn without its value ("
                         << background.name().toStdString() << ")";
  }
  App::pop();
}

// A verified update found at start is offered on the home screen, stays in
// Settings however often they are left, and its Install… hands on only the
// bytes whose digest the updater reported.
TEST_F(AppFrameTest, AnUpdateVerifiedAtStartWaitsOnTheHomeScreenAndInSettings) {
  auto& lab = testing::sharedLab();
  channels::QtDispatcher dispatcher(QCoreApplication::instance());
  channels::HostMessenger messenger(dispatcher);
  channels::setDefaultMessenger(&messenger);
  const std::filesystem::path downloads = dir_.path() / "downloads";
  qputenv("VELMORA_UPDATE_FEED_URL", QByteArray::fromStdString(lab.updateFeedUrl()));
  qputenv("VELMORA_UPDATE_PUBLIC_KEY",
          QByteArray::fromStdString(lab.updateFeed().publicKeyBase64()));
  qputenv("XDG_STATE_HOME", QByteArray::fromStdString(dir_.path().string()));
  qputenv("VELMORA_UPDATE_DOWNLOAD_DIR", QByteArray::fromStdString(downloads.string()));
  auto updaterRegistrar = std::make_unique<channels::HostRegistrar>(messenger);
  TesselAppUpdaterPluginCApiRegisterWithRegistrar(updaterRegistrar->ref());
  QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_APP_VERSION));
  // Published before start(), because the check under test is the automatic one that runs during
  // the start-up.
  lab.updateFeed().publish("9.0.0");
  QStringList handedOver;
  QStringList asked;
  tessel::UpdateCheckTile::setInstallHandOff([&](const QString& path) {
    handedOver.append(path);
    return true;
  });
  tessel::UpdateCheckTile::setInstallConfirmation(
      [&](QWidget*, const QString& version, const QString&) {
        asked.append(version);
        return true;
      });
  DesktopOptions options;
  options.steps.initializeTokenPlatform = nothing;
  options.steps.initializeUpdateService = [] { return tessel::initAppUpdater(); };
  DirEzezozApp* root = start(std::move(options));
  ASSERT_TRUE(root->ready()) << root->bootstrapError().value_or("").toStdString();
  window_.show();
  auto* home = window_.findChild<HomeScreen*>();
  ASSERT_NE(home, nullptr);
  UpdateNotice* notice = home->updateNotice();
  // The automatic check at start, with no settings open.
  ASSERT_TRUE(QTest::qWaitFor([&] { return notice->isVisible(); }, 30000))
      << "nothing said on the home screen";
  EXPECT_EQ(notice->textLabel()->text(), "Version 9.0.0 is ready");
  EXPECT_EQ(notice->installButton()->text(), "Install…");
  EXPECT_GE(home->tabChain().indexOf(notice->installButton()), 0);
  // The updater keeps the last ready update in this value. That is how the notice and a settings
  // page built much later can both show an update whose event has long passed.
  const auto ready = tessel::AppUpdater::instance()->readyUpdate.value();
  ASSERT_TRUE(ready.has_value());
  const QString file = ready->filePath;

  // Settings made after the event show it, every time they are opened.
  for (int visit = 0; visit < 2; ++visit) {
    (void)App::pushNamed(QStringLiteral("/settings"));
    QTest::qWait(350);
    auto* tile = window_.findChild<tessel::UpdateCheckTile*>();
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->readyFile.value(), file) << visit;
    EXPECT_EQ(tile->status.value(), "Version 9.0.0 is ready to install");
    EXPECT_TRUE(tile->installButton()->isVisibleTo(tile));
    App::pop();
    // Lets the page slide out and leave the window, so that the next visit's findChild() finds the
    // new tile and not the old one.
    QTest::qWait(350);
  }
  ASSERT_TRUE(notice->isVisible());

  // The same hand-off as the tile's: asked, then a private copy of the verified bytes.
  notice->installButton()->click();
  EXPECT_EQ(asked, QStringList{"9.0.0"});
  ASSERT_EQ(handedOver.size(), 1);
  EXPECT_NE(handedOver[0], file);
  // The path differs from the download, yet the bytes are the published archive, so the copy was
  // made from the verified content.
  EXPECT_EQ(testing::readBytes(handedOver[0].toStdString()), lab.updateFeed().genuineArchive());
  EXPECT_EQ(notice->textLabel()->text(),
            "Version 9.0.0 is ready. The update was handed to your system's installer");
  // Other bytes where the verified ones were are not handed on.
  testing::writeBytes(file.toStdString(), bytesOf("a package signed by nobody"));
  notice->installButton()->click();
  // The notice repeats the tile's check at the click: it refuses bytes that changed since the
  // updater reported them, and the text says why.
  EXPECT_EQ(handedOver.size(), 1);
  EXPECT_TRUE(notice->textLabel()->text().contains("changed after it was verified"))
      << notice->textLabel()->text().toStdString();
  // A ready report without the updater's digest offers nothing.
  tessel::AppUpdater::instance()->readyUpdate =
      tessel::UpdateReadyToInstall{"9.0.1", file, QByteArray()};
  // Checked at once, without a wait: the notice has to react to the new value synchronously.
  EXPECT_FALSE(notice->isVisible());

  // Help → Check for updates: the updater's check, shown in Settings.
  MainMenuBar* bar = menuBarOf(window_);
  ASSERT_NE(bar, nullptr);
  bar->updateItems();
  ASSERT_TRUE(bar->item("checkForUpdates")->isEnabled());
  // This check's own start and end, heard from the updater itself (not the
  // state kept from the check at start): the test ends only after the
  // check it started has ended, with its call answered.
  bool started = false;
  bool ended = false;
  // An end counts only after a start was heard, so a late event from the check at start-up cannot
  // end the wait. The returned id is needed to cancel the listener, whose lambda refers to the two
  // flags in this test.
  const int listener = tessel::AppUpdater::instance()->listen([&](const auto& event) {
    if (std::holds_alternative<tessel::CheckStarted>(event)) started = true;
    if (started && (std::holds_alternative<tessel::UpdateReadyToInstall>(event) ||
                    std::holds_alternative<tessel::NoUpdateAvailable>(event) ||
                    std::holds_alternative<tessel::UpdateError>(event))) {
      ended = true;
    }
  });
  bar->item("checkForUpdates")->trigger();
  EXPECT_TRUE(QTest::qWaitFor([] { return App::currentPath() == "/settings"; }, 2000));
  auto* tile = window_.findChild<tessel::UpdateCheckTile*>();
  ASSERT_NE(tile, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000)) << "the check never ended";
  // The kept state was overwritten above with version 9.0.1 and no digest, so this text can come
  // only from the new check, which finds 9.0.0 again.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return tile->status.value() == "Version 9.0.0 is ready to install"; }, 5000))
      << tile->status.value().toStdString();
  // Cancelled before the flags go out of scope. The short wait after it lets the events still
  // queued for this check be delivered while the messenger exists.
  tessel::AppUpdater::instance()->cancel(listener);
  QTest::qWait(100);
  App::pop();

  tessel::UpdateCheckTile::setInstallHandOff(nullptr);
  tessel::UpdateCheckTile::setInstallConfirmation(nullptr);
  lab.updateFeed().publish("");
  tessel::AppUpdater::registerInstance(nullptr);
  updaterRegistrar.reset();
  channels::setDefaultMessenger(nullptr);
  for (const char* name : {"VELMORA_UPDATE_FEED_URL", "VELMORA_UPDATE_PUBLIC_KEY", "XDG_STATE_HOME",
                           "VELMORA_UPDATE_DOWNLOAD_DIR"}) {
    qunsetenv(name);
  }
}

// The list lives in the preferences: a later run, with a context and a
// preferences service of its own over the same store, finds it as it was
// left, less the files that went meanwhile.
TEST(RecentFiles, OutliveTheRunThatMadeThem) {
  testing::TempDir dir;
  const QString store = QString::fromStdString((dir.path() / "preferences.ini").string());
  // Acts as one start of the program: a new preferences service reads the same file, init() is run
  // to its end, and a new injector makes the service the current one. The factory copies the path,
  // so it does not depend on this lambda's reference.
  const auto run = [&store] {
    auto preferences = std::make_shared<tessel::SharedPreferencesService>(
        tessel::AppConfig{},
        [store] { return std::make_unique<QSettings>(store, QSettings::IniFormat); });
    testing::runTask(preferences->init());
    auto injector = std::make_shared<tessel::Injector>();
    injector->addInstance(preferences);
    App::setInjector(injector);
  };
  QStringList files;
  // A comma and a line break are both allowed in file names. A list stored as text joined by
  // either of them would come back cut into wrong paths.
  for (const char* name : {"a.pdf", "b, with a comma.pdf", "c\nwith a line break.pdf"}) {
    files.append(QString::fromStdString((dir.path() / name).string()));
    testing::writeBytes(files.back().toStdString(), testing::makeClassicPdf());
  }
  {
    // The list in memory belongs to the context. Ending this block ends the first run's list, so
    // the second block can get it only from the file.
    AppContext first;
    run();
    loadRecentFiles();
    EXPECT_TRUE(recentFiles().value().isEmpty());
    for (const QString& file : files) rememberRecentFile(file);
  }
  std::filesystem::remove(files[0].toStdString());
  {
    AppContext second;
    run();
    EXPECT_TRUE(recentFiles().value().isEmpty()) << "nothing before it is read";
    loadRecentFiles();
    // Newest first, so the order is the reverse of that in which the files were remembered: c,
    // then b. The deleted a.pdf is dropped while loading.
    EXPECT_EQ(recentFiles().value(), (QStringList{files[2], files[1]}));
  }
  // This test has no fixture to clean up after it, so it drops the global injector itself.
  App::setInjector(nullptr);
}

TEST(SingleInstance, ALaterStartHandsItsFilesToTheRunningOneAndNothingElseGetsIn) {
  testing::TempDir dir;
  const QString name = QString::fromStdString((dir.path() / "signer.socket").string());
  // Plays the second program start. It shares nothing with the running instance but the socket's
  // name, so both sides can live in one process here.
  SingleInstance later(name);
  EXPECT_FALSE(later.handOver({"a.pdf"}, 500)) << "nobody runs yet";

  // A socket file left by a program that died is taken over.
  {
    // Binding creates the socket's file, and closing the descriptor does not remove it. What
    // remains is a file with nobody behind it, as after a crash, on which a plain bind would fail
    // with "address in use".
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure was zeroed and one byte is left free, so the path stays terminated. sun_path
    // is short, about a hundred bytes, so the temporary directory's path must not be long.
    std::strncpy(address.sun_path, name.toLocal8Bit().constData(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
  }
  SingleInstance running(name);
  ASSERT_TRUE(running.listen());
  // Taking over a dead socket must not turn into taking over a live one: with an instance
  // listening, a second listen() has to fail and leave the first reachable.
  EXPECT_FALSE(SingleInstance(name).listen()) << "one listens already";
  QStringList received;
  int messages = 0;
  QObject::connect(&running, &SingleInstance::filesReceived, [&](const QStringList& paths) {
    received = paths;
    ++messages;
  });
  const QString before = QDir::currentPath();
  // The relative name must be resolved by the sender. The directory is changed only around
  // handOver() and put back before the message is read, so a receiver that resolved the name would
  // arrive at the wrong folder.
  QDir::setCurrent(QString::fromStdString(dir.path().string()));
  EXPECT_TRUE(later.handOver({"contract.pdf", "/tmp/other.pdf"}));
  QDir::setCurrent(before);
  EXPECT_TRUE(QTest::qWaitFor([&] { return messages == 1; }, 2000));
  EXPECT_EQ(received, (QStringList{QString::fromStdString((dir.path() / "contract.pdf").string()),
                                   "/tmp/other.pdf"}))
      << "made absolute where the later start ran";
  EXPECT_TRUE(later.handOver({}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return messages == 2; }, 2000));
  EXPECT_TRUE(received.isEmpty()) << "no files: the window only comes to the front";

  // What another program might send is dropped whole.
  for (const QByteArray& hostile :
       {QByteArray("not json"), QByteArray(R"({"open":"x.pdf"})"),
        QByteArray(R"({"open":["relative.pdf"]})"), QByteArray(R"({"open":[1]})"),
        QByteArray(R"({"open":["/a.pdf"]})") + QByteArray(SingleInstance::kMaxMessage, ' ')}) {
    // One connection per message, so a rejected one cannot affect the next. The last message is
    // valid JSON followed by spaces, which JSON allows, so its length beyond kMaxMessage is the
    // only reason to drop it.
    QLocalSocket socket;
    socket.connectToServer(name);
    ASSERT_TRUE(socket.waitForConnected(1000));
    socket.write(hostile);
    socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
    // Runs the event loop long enough for the listener to read the message and reject it. Without
    // this the count below would be unchanged simply because nothing had been read.
    QTest::qWait(100);
  }
  EXPECT_EQ(messages, 2);
}

TEST_F(AppFrameTest, RootRemovedWhileAStepWaitsIsLeftAlone) {
  // Holds the token step until complete() is called, so the test decides when the start-up goes
  // on. The sequence is started directly and not with start(), which would wait for an end that
  // cannot come.
  tessel::Completion gate;
  DesktopOptions options;
  options.steps.initializeTokenPlatform = [&gate]() -> QCoro::Task<void> { co_await gate; };
  DirEzezozApp* raw = runDirEzezozDesktop(window_, std::move(options));
  QPointer<DirEzezozApp> root(raw);
  QTest::qWait(700);  // the sequence now waits in the token step
  ASSERT_FALSE(root.isNull());
  EXPECT_FALSE(raw->ready());
  // Deletes the root while the start-up coroutine is suspended. When the gate opens, that
  // coroutine goes on without its root, so it has to notice the deletion before it touches any
  // member.
  delete raw;
  gate.complete();  // the sequence resumes with nothing left to show
  QTest::qWait(50);
  EXPECT_TRUE(root.isNull());
}

// Runs in a child process: the window is closed while the splash is shown
// (the token step never finishes); the token is released, its failure
// ignored, and the process ends with 0.
TEST(ProcessLevel, ChildClosesDuringSplash) {
  // In a normal run this test is skipped, because its body ends the whole process through _Exit()
  // and would cut off the tests after it. The parent test below sets the variable.
  if (std::getenv("VELMORA_CLOSE_DURING_SPLASH") == nullptr) GTEST_SKIP() << "child only";
  testing::TempDir dir;
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                     QString::fromStdString(dir.path().string()));
  // Static, so it lives as long as the process: the coroutine waiting on it is still suspended at
  // the end. It also lets the step's lambda use it without a capture.
  static tessel::Completion never;
  AppContext context;
  MainWindow window;
  DesktopOptions options;
  options.steps.initializeTokenPlatform = []() -> QCoro::Task<void> { co_await never; };
  // Prints before it throws, so the parent can tell that the release was attempted, and the exit
  // code shows that its failure did no harm. std::endl flushes, which matters because _Exit() does
  // not flush the streams.
  options.releaseToken = []() -> QCoro::Task<void> {
    std::cout << "token released" << std::endl;
    throw std::runtime_error("the plugin is gone");
    co_return;
  };
  DirEzezozApp* root = runDirEzezozDesktop(window, std::move(options));
  // Set up before exec() and run by it, so the window is closed from inside the event loop. The
  // printed word proves that the start-up was still unfinished at that moment.
  QTimer::singleShot(200, &window, [&] {
    std::cout << (root->ready() ? "ready" : "splash") << std::endl;
    window.close();
  });
  const int code = QApplication::exec();
  std::cout << "exit " << code << std::endl;
  // Leaves with the event loop's own code, without destructors and without the test framework's
  // result, while a coroutine is still suspended. The parent therefore sees exactly what exec()
  // returned.
  std::_Exit(code);
}

TEST(ProcessLevel, ClosingDuringTheSplashReleasesTheTokenAndExitsWithZero) {
  // The child runs the same program with the variable set. Skipping there keeps a child from
  // starting children of its own, whatever filter it was given.
  if (std::getenv("VELMORA_CLOSE_DURING_SPLASH") != nullptr) GTEST_SKIP();
  const std::string self = QCoreApplication::applicationFilePath().toStdString();
  // Starts this same executable again with a filter for the one child test. The path is quoted for
  // the shell, so spaces in it do no harm; a single quote in it would end the quoting.
  const auto result =
      testing::runCommand("VELMORA_CLOSE_DURING_SPLASH=1 QT_QPA_PLATFORM=offscreen '" + self +
                          "' --gtest_filter=ProcessLevel.ChildClosesDuringSplash");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  // Looks for the whole word with its line break: the window was closed before the start-up was
  // ready. Had the child printed "ready", the exit code alone would say nothing about the splash.
  EXPECT_NE(result.output.find("splash\n"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("token released"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace velmora::direzezoz

#include "app_frame_test.moc"
