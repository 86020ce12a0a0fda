// The core services over a real settings file, the controllers' choice of
// language and theme, and the exact developer-log lines.
#include "devlog/dev_log.hpp"
#include "tessel_app/core/controllers/locale_controller.hpp"
#include "tessel_app/core/controllers/theme_controller.hpp"
#include "tessel_app/core/injector.hpp"
#include "tessel_app/core/repositories/route_repository.hpp"
#include "tessel_app/core/services/event_bus.hpp"
#include "tessel_app/core/services/secure_storage_service.hpp"
#include "tessel_app/core/services/shared_preferences_service.hpp"
#include "testing/qt_run_task.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <map>

namespace velmora::tessel {
namespace {

using testing::runTask;

// Gives the tests a settings file in a temporary directory and a capture of the developer log.
// preferences() and save() name the same file, so what one writes the other can read, and a second
// service stands for the next start of the application.
class CoreServicesTest : public ::testing::Test {
 protected:
  // Each call makes a new, unopened service; the file is opened only when init() runs the factory.
  std::shared_ptr<SharedPreferencesService> preferences() {
    const QString path = QString::fromStdString((dir_.path() / "preferences.ini").string());
    return std::make_shared<SharedPreferencesService>(
        AppConfig{}, [path] { return std::make_unique<QSettings>(path, QSettings::IniFormat); });
  }
  // The temporary QSettings writes its change out when it is destroyed at the end of the
  // statement, before a service opens the file.
  void save(const QString& key, const QVariant& value) {
    QSettings(QString::fromStdString((dir_.path() / "preferences.ini").string()),
              QSettings::IniFormat)
        .setValue(key, value);
  }
  // Filters by logger name, so lines of other services do not upset an exact comparison.
  std::vector<std::string> linesOf(const std::string& name) const {
    std::vector<std::string> lines;
    for (const auto& entry : log_.entries()) {
      if (entry.name == name) lines.push_back(entry.message);
    }
    return lines;
  }

  testing::TempDir dir_;
  devlog::Capture log_;
};

// With no file yet, reads give the defaults "" and 0. The log line for the empty string therefore
// ends right after the arrow and its blank.
TEST_F(CoreServicesTest, PreferencesOnAFreshInstallation) {
  auto service = preferences();
  runTask(service->init());
  EXPECT_EQ(service->getString("locale"), "");
  EXPECT_EQ(service->getInt("theme"), 0);
  runTask(service->init());  // does nothing, logs nothing
  EXPECT_TRUE(runTask(service->setString("kLastRoute", "/settings")));
  EXPECT_EQ(linesOf("SharedPreferencesService"),
            (std::vector<std::string>{"Initialized", "getString: locale -> ", "getInt: theme -> 0",
                                      "setString: kLastRoute -> /settings with result \"true\""}));
  // This is a new service without init(), so ready() throws although the file already holds the
  // key.
  EXPECT_THROW(preferences()->getString("kLastRoute"), std::logic_error) << "used before init";
}

// init() logs the factory's exception with its text and a stack trace, then rethrows it, and the
// service stays uninitialized.
TEST_F(CoreServicesTest, PreferencesThatCannotOpenFailAndSayWhy) {
  SharedPreferencesService service(AppConfig{}, []() -> std::unique_ptr<QSettings> {
    throw std::runtime_error("no profile directory");
  });
  EXPECT_THROW(runTask(service.init()), std::runtime_error);
  EXPECT_FALSE(service.initialized());
  const auto entries = log_.entries();
  // An assertion that stops the test, since the lines below index the first entry.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].message, "Failed to initialize");
  EXPECT_EQ(entries[0].error, "no profile directory");
  EXPECT_TRUE(entries[0].stackTrace.has_value());
}

// The secure store's stand-in: the system key store is not on a build machine.
class MemorySecureStore final : public SecureStore {
 public:
  // A throw inside the coroutine is kept in its task and comes out where SecureStorageService
  // awaits it, as a key store failure would.
  QCoro::Task<void> write(QString key, QString value) override {
    if (failing) throw std::runtime_error("store locked");
    values[key] = value;
    co_return;
  }
  QCoro::Task<std::optional<QString>> read(QString key) override {
    if (failing) throw std::runtime_error("store locked");
    const auto it = values.find(key);
    // The explicit optional gives both branches a common type; a plain QString would not combine
    // with nullopt.
    co_return it == values.end() ? std::nullopt : std::optional<QString>(it->second);
  }
  // Open to the test, which plants an entry directly and switches failures on halfway.
  std::map<QString, QString> values;
  bool failing = false;
};

TEST_F(CoreServicesTest, SecureStorageLogsKeysNeverValues) {
  auto store = std::make_shared<MemorySecureStore>();
  SecureStorageService service(AppConfig{}, store);
  runTask(service.init());
  runTask(service.write("token", "s3cret"));
  EXPECT_EQ(runTask(service.read("token")), "s3cret");
  // An empty stored value and an absent key give different results, "" and nullopt, but the same
  // "not found" in the log.
  store->values["empty"] = "";
  EXPECT_EQ(runTask(service.read("empty")), "");
  EXPECT_EQ(runTask(service.read("absent")), std::nullopt);
  // From here both operations fail; each must log its key and still throw to the caller.
  store->failing = true;
  EXPECT_THROW(runTask(service.read("token")), std::runtime_error);
  EXPECT_THROW(runTask(service.write("token", "s3cret")), std::runtime_error);
  EXPECT_EQ(linesOf("SecureStorageService"),
            (std::vector<std::string>{"Initialized", "write: token", "read: token -> found",
                                      "read: empty -> not found", "read: absent -> not found",
                                      "Failed to read: token", "Failed to write: token"}));
  for (const auto& entry : log_.entries()) {
    EXPECT_EQ(entry.message.find("s3cret"), std::string::npos);
  }
}

// One start of the application: the system's locale name, the saved choice or nullopt for none,
// and the language expected in use.
struct LocaleCase {
  const char* system;
  std::optional<const char*> saved;
  const char* expected;
};

// The cases cover a saved language winning ("en_US" with "sr" gives "sr"), an unsupported saved
// one giving way to the system's ("sr_RS" with "de" gives "sr"), and English when neither fits
// ("de_DE" alone). "ru-RU" with a hyphen is not recognised as Russian, while "sr_Latn_RS" still
// gives "sr".
TEST_F(CoreServicesTest, LocaleIsTheSavedOneElseTheSystemsElseEnglish) {
  const std::vector<LocaleCase> cases{
      {"ru_RU", std::nullopt, "ru"},
      {"de_DE", std::nullopt, "en"},
      {"en_US", "sr", "sr"},
      {"sr_RS", "de", "sr"},
      {"en_US", "de", "en"},
      {"ru-RU", std::nullopt, "en"},
      {"sr_Latn_RS", std::nullopt, "sr"},
      {"ru_RU", "system", "ru"},
      {"de_DE", "system", "en"},
  };
  for (const LocaleCase& c : cases) {
    SCOPED_TRACE(c.system);
    // Every start writes its choice back, so without clearing, the second case would find the "ru"
    // left by the first instead of nothing saved.
    QSettings(QString::fromStdString((dir_.path() / "preferences.ini").string()),
              QSettings::IniFormat)
        .clear();
    if (c.saved) save("locale", *c.saved);
    auto service = preferences();
    LocaleController controller(AppConfig{}, std::make_shared<AppLoggerDebug>(), service,
                                [&] { return QString(c.system); });
    runTask(controller.initialized());
    EXPECT_EQ(controller.locale.value(), c.expected);
    EXPECT_EQ(controller.supportedLocales(), AppConfig{}.supportedLocales);
    // Returns at once if the service is already open; getString() below would throw on an unopened
    // one.
    runTask(service->init());
    // The choice of following the system stays that choice.
    const QString savedChoice = c.saved && QString(*c.saved) == "system" ? "system" : c.expected;
    // With "ru_RU" and nothing saved the choice becomes "ru", but with "system" saved it stays
    // "system" while the language in use is "ru".
    EXPECT_EQ(controller.choice.value(), savedChoice);
    EXPECT_EQ(service->getString("locale"), savedChoice) << "written back at every start";
  }
  // The capture spans the whole loop, so the first two lines belong to the first case, "ru_RU"
  // with nothing saved.
  const auto lines = linesOf("LocaleRepository");
  EXPECT_EQ(lines.at(0), "Locale changed to: ru");
  EXPECT_EQ(lines.at(1), "Initialized locale repository");
}

// The factory throws, so no saved language can be read; the controller must still finish
// initializing and settle on the system's Russian.
TEST_F(CoreServicesTest, UnreadableSavedLanguageIsLoggedAndTheSystemsIsUsed) {
  auto broken = std::make_shared<SharedPreferencesService>(
      AppConfig{}, []() -> std::unique_ptr<QSettings> { throw std::runtime_error("disk gone"); });
  LocaleController controller(AppConfig{}, std::make_shared<AppLoggerDebug>(), broken,
                              [] { return QString("ru_RU"); });
  runTask(controller.initialized());
  EXPECT_EQ(controller.locale.value(), "ru");
  bool logged = false;
  for (const auto& entry : log_.entries()) {
    if (entry.name == "AppLoggerDebug" && entry.message == "logError") {
      // Both the error text and a stack trace must have reached the logger. If there were several
      // such entries, the last would decide.
      logged = entry.error == "disk gone" && entry.stackTrace.has_value();
    }
  }
  EXPECT_TRUE(logged);
}

// 1 and 2 select light and dark; 7 stands for an unknown number and 0 is what setTheme() saves for
// the system mode, and both follow the system.
TEST_F(CoreServicesTest, ThemeModeFromTheSavedNumber) {
  for (const auto& [saved, expected] :
       std::vector<std::pair<int, ThemeMode>>{{1, ThemeMode::light},
                                              {2, ThemeMode::dark},
                                              {7, ThemeMode::system},
                                              {0, ThemeMode::system}}) {
    save("theme", saved);
    // The constructor already starts loading, so the test waits for initialized() before reading
    // the mode. A new service per case opens the file with that case's number.
    ThemeController controller(preferences());
    runTask(controller.initialized());
    EXPECT_EQ(controller.theme.value(), expected) << saved;
  }
}

// Plays three starts over one settings file: a choice is made, found again at the second start,
// then set back to following the system and checked at a third.
TEST_F(CoreServicesTest, ChosenLanguageAndThemeApplyAtOnceAndAreThereAtTheNextStart) {
  auto service = preferences();
  LocaleController locales(AppConfig{}, std::make_shared<AppLoggerDebug>(), service,
                           [] { return QString("ru_RU"); });
  ThemeController themes(service);
  runTask(locales.initialized());
  runTask(themes.initialized());
  locales.choose("sr");
  // setTheme() does not wait for the save, but the preferences' write has no suspension point, so
  // the 2 for dark is in the file before the next service opens it.
  themes.setTheme(ThemeMode::dark);
  EXPECT_EQ(locales.locale.value(), "sr");
  EXPECT_EQ(themes.theme.value(), ThemeMode::dark);
  locales.choose("de");  // not offered: nothing changes
  EXPECT_EQ(locales.locale.value(), "sr");
  {
    // The system still reports Russian here, so "sr" can only have come from the saved choice.
    auto next = preferences();
    LocaleController nextLocales(AppConfig{}, std::make_shared<AppLoggerDebug>(), next,
                                 [] { return QString("ru_RU"); });
    ThemeController nextThemes(next);
    runTask(nextLocales.initialized());
    runTask(nextThemes.initialized());
    EXPECT_EQ(nextLocales.locale.value(), "sr");
    EXPECT_EQ(nextThemes.theme.value(), ThemeMode::dark);
  }
  // The language in use returns to the system's "ru", while the choice itself is kept as "system".
  locales.choose("system");
  themes.setTheme(ThemeMode::system);
  EXPECT_EQ(locales.locale.value(), "ru");
  EXPECT_EQ(locales.choice.value(), "system");
  auto last = preferences();
  // A different system language from before shows that "system" was saved and not the "ru" it
  // stood for then.
  LocaleController lastLocales(AppConfig{}, std::make_shared<AppLoggerDebug>(), last,
                               [] { return QString("en_GB"); });
  ThemeController lastThemes(last);
  runTask(lastLocales.initialized());
  runTask(lastThemes.initialized());
  EXPECT_EQ(lastLocales.locale.value(), "en") << "the system's language of this start";
  EXPECT_EQ(lastThemes.theme.value(), ThemeMode::system);
}

TEST_F(CoreServicesTest, RouteRepositoryRecordsOrdinaryRoutesOnly) {
  auto service = preferences();
  // The repository does not open the preferences itself, so this must come before the first
  // setLastRoute().
  runTask(service->init());
  RouteRepository routes(service, AppConfig{});
  // "/x-error" is skipped because "error" may stand anywhere in the route, "/auth/login" because
  // of its beginning. The stored value stays absent and reads as "".
  for (const char* skipped : {"/error", "/x-error", "/auth/login"}) {
    runTask(routes.setLastRoute(skipped));
    EXPECT_EQ(service->getString("kLastRoute"), "") << skipped;
  }
  runTask(routes.setLastRoute("/settings"));
  EXPECT_EQ(service->getString("kLastRoute"), "/settings");
}

// Checks the order by the demangled names, including the namespace, from the fixed AppConfig at
// the front to LocaleController at the back.
TEST(InjectorTest, CoreModuleBindsInOrderAndBuildsLazily) {
  Injector injector;
  tesselStandaloneCoreModule(injector);
  const auto& order = injector.bindingOrder();
  // Stops the test on a wrong count, as front() and back() need a list that is not empty.
  ASSERT_EQ(order.size(), 8u);
  EXPECT_EQ(order.front(), "velmora::tessel::AppConfig");
  EXPECT_EQ(order.back(), "velmora::tessel::LocaleController");
  // Equal pointers show that the second lookup returns the kept instance and does not build
  // another.
  EXPECT_EQ(injector.get<EventBus>(), injector.get<EventBus>());
  EXPECT_THROW(injector.get<int>(), BindingNotFound);
}

}  // namespace
}  // namespace velmora::tessel
