// The update service and tile over the real updater plugin (with a recording
// stand-in of the framework's functions), through the messenger on Qt's event loop.
#include "channels/host_messenger.hpp"
#include "channels/qt_dispatcher.hpp"
#include "recording_winsparkle.hpp"
#include "tessel_app/app/app_navigation.hpp"
#include "tessel_app/core/services/shared_preferences_service.hpp"
#include "tessel_app_updater/updater/app_updater.hpp"
#include "tessel_app_updater/updater/update_check_tile.hpp"
#include "tessel_app_updater_plugin.h"
#include "testing/qt_run_task.hpp"
#include "testing/temp_dir.hpp"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include <QImage>
#include <cmath>
#include "tessel_ui_theme/theme/app_theme_factory.hpp"

#include <gtest/gtest.h>

namespace velmora::tessel {
namespace {

using channels::EncodableMap;
using channels::EncodableValue;
using tessel_app_updater::gCalls;

EncodableValue raw(std::initializer_list<std::pair<const char*, EncodableValue>> entries) {
  EncodableMap map;
  for (const auto& [key, value] : entries) map.emplace(EncodableValue(key), value);
  return EncodableValue(std::move(map));
}

TEST(AppUpdaterEvent, DecodesEachRecord) {
  const std::pair<EncodableValue, AppUpdaterEvent> cases[] = {
      {raw({{"type", "checkStarted"}}), CheckStarted{}},
      {raw({{"type", "checkStarted"}, {"userInitiated", true}}), CheckStarted{true}},
      {raw({{"type", "noUpdateAvailable"}, {"currentVersion", "0.1.0"}}),
       NoUpdateAvailable{"0.1.0"}},
      {raw({{"type", "updateAvailable"}, {"version", "0.2.0"}, {"downloadUrl", "https://u/a.bin"}}),
       UpdateAvailable{"0.2.0", "https://u/a.bin"}},
      {raw({{"type", "updateDownloadProgress"}, {"progress", std::int32_t{1}}}),
       UpdateDownloadProgress{1.0}},
      {raw({{"type", "updateDownloadProgress"}, {"progress", 0.25}}), UpdateDownloadProgress{0.25}},
      {raw({{"type", "updateReadyToInstall"}, {"version", "0.2.0"}}),
       UpdateReadyToInstall{"0.2.0", {}}},
      {raw({{"type", "updateReadyToInstall"}, {"version", "0.2.0"}, {"filePath", "/d/a.bin"}}),
       UpdateReadyToInstall{"0.2.0", "/d/a.bin"}},
      {raw({{"type", "updateError"}, {"message", "offline"}}), UpdateError{"offline"}},
  };
  for (const auto& [value, event] : cases) {
    EXPECT_EQ(appUpdaterEventFromRaw(value), event) << channels::describe(value);
  }
}

TEST(AppUpdaterEvent, FormatErrorsSayWhatIsWrong) {
  const std::pair<EncodableValue, std::string> cases[] = {
      {EncodableValue("updateError"), "AppUpdaterEvent expected Map, got String"},
      {EncodableValue(), "AppUpdaterEvent expected Map, got Null"},
      {raw({{"message", "x"}}), "AppUpdaterEvent missing \"type\" field"},
      {raw({{"type", std::int32_t{3}}}), "AppUpdaterEvent missing \"type\" field"},
      {raw({{"type", "updateAvailable"}, {"version", "0.2.0"}}),
       "AppUpdaterEvent missing \"downloadUrl\" (String)"},
      {raw({{"type", "noUpdateAvailable"}, {"currentVersion", std::int32_t{1}}}),
       "AppUpdaterEvent missing \"currentVersion\" (String)"},
      {raw({{"type", "updateDownloadProgress"}, {"progress", "50%"}}),
       "AppUpdaterEvent missing \"progress\" (num)"},
      {raw({{"type", "foo"}}), "AppUpdaterEvent unknown type: foo"},
  };
  for (const auto& [value, message] : cases) {
    try {
      appUpdaterEventFromRaw(value);
      ADD_FAILURE() << "decoded " << channels::describe(value);
    } catch (const FormatException& error) {
      EXPECT_EQ(error.what(), message);
    }
  }
  EXPECT_THROW(
      appUpdaterEventFromRaw(
          raw({{"type", "updateAvailable"}, {"version", "1"}, {"downloadUrl", "http://[::1"}})),
      FormatException);
  EXPECT_THROW(appUpdaterEventFromRaw(raw({{"type", "checkStarted"}, {"userInitiated", "yes"}})),
               TypeError);
}

class UpdateServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gCalls.clear();
    tessel_app_updater::gKeyAccepted = 1;
    channels::setDefaultMessenger(&messenger_);
    tessel_app_updater::TesselAppUpdaterPlugin::registerPlugin(
        channels::PluginRegistrarWindows::forHandle(registrar_->ref()),
        tessel_app_updater::recordingApi(true));
    const QString file = QString::fromStdString((dir_.path() / "preferences.ini").string());
    preferences_ = std::make_shared<SharedPreferencesService>(
        AppConfig{}, [file] { return std::make_unique<QSettings>(file, QSettings::IniFormat); });
    testing::runTask(preferences_->init());
    auto injector = std::make_shared<Injector>();
    injector->addInstance(preferences_);
    App::setInjector(injector);
  }
  void TearDown() override {
    AppUpdater::registerInstance(nullptr);
    registrar_.reset();
    channels::setDefaultMessenger(nullptr);
    App::setInjector(std::make_shared<Injector>());
  }
  // Lets replies and events travel through the event loop.
  static void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  static void fireFromFrameworkThread(std::function<void()> report) {
    std::thread(std::move(report)).join();
    settle();
  }

  testing::TempDir dir_;
  channels::QtDispatcher dispatcher_{QCoreApplication::instance()};
  channels::HostMessenger messenger_{dispatcher_};
  std::unique_ptr<channels::HostRegistrar> registrar_ =
      std::make_unique<channels::HostRegistrar>(messenger_);
  std::shared_ptr<SharedPreferencesService> preferences_;
};

TEST_F(UpdateServiceTest, StartUpAppliesTheSavedChoice) {
  for (const std::optional<bool> saved : {std::optional<bool>(), std::optional<bool>(false)}) {
    registrar_ = std::make_unique<channels::HostRegistrar>(messenger_);
    tessel_app_updater::TesselAppUpdaterPlugin::registerPlugin(
        channels::PluginRegistrarWindows::forHandle(registrar_->ref()),
        tessel_app_updater::recordingApi(true));
    gCalls.clear();
    AppUpdater::registerInstance(nullptr);
    if (saved) testing::runTask(preferences_->setBool(AppUpdater::kAutoCheckKey, *saved));
    testing::runTask(initAppUpdater(QStringLiteral("https://updates.example/feed")));
    const std::vector<std::string> expected = {
        "appcast https://updates.example/feed",
        "key " + AppUpdater::defaultPublicEdKey().toStdString(),
        "interval 86400",
        "version " VELMORA_APP_VERSION,
        "init",
        saved.value_or(true) ? "automatic 1" : "automatic 0"};
    EXPECT_EQ(gCalls, expected);
    ASSERT_TRUE(AppUpdater::instance());
    EXPECT_EQ(AppUpdater::instance()->feedUrl(), "https://updates.example/feed");

    UpdateCheckTile tile;
    settle();
    EXPECT_EQ(tile.autoCheckSwitch()->isChecked(), saved.value_or(true));
    EXPECT_TRUE(tile.autoCheckSwitch()->isVisibleTo(&tile));
  }
}

TEST_F(UpdateServiceTest, RejectedKeyFailsStartUpAndRegistersNothing) {
  tessel_app_updater::gKeyAccepted = 0;
  try {
    testing::runTask(initAppUpdater(QStringLiteral("https://updates.example/feed")));
    ADD_FAILURE() << "start-up went on";
  } catch (const channels::PlatformException& error) {
    EXPECT_EQ(error.code(), "bad_key");
  }
  EXPECT_FALSE(AppUpdater::instance());
  UpdateCheckTile tile;
  EXPECT_FALSE(tile.checkButton()->isVisibleTo(&tile)) << "no updater, no tile";
}

TEST_F(UpdateServiceTest, TileFollowsTheEvents) {
  UpdateCheckTile tile;
  EXPECT_FALSE(tile.checkButton()->isVisibleTo(&tile));
  testing::runTask(initAppUpdater(QStringLiteral("https://updates.example/feed")));
  settle();
  ASSERT_TRUE(tile.checkButton()->isVisibleTo(&tile)) << "the tile follows the registration";

  tile.checkButton()->click();
  settle();
  EXPECT_EQ(gCalls.back(), "check with ui");
  EXPECT_TRUE(tile.busy.value());
  EXPECT_FALSE(tile.checkButton()->isEnabled());
  EXPECT_EQ(tile.status.value(), QStringLiteral("Checking…"));

  using tessel_app_updater::gErrorMessage;
  using tessel_app_updater::gFound;
  using tessel_app_updater::gNotFound;
  using tessel_app_updater::gProgress;
  using tessel_app_updater::gReady;
  struct Step {
    std::function<void()> report;
    bool busy;
    QString status;
  };
  const Step steps[] = {
      {[] { gFound("0.2.0", "https://u/a.bin"); }, false,
       QStringLiteral("A new version is available: 0.2.0")},
      {[] { gProgress(0.5); }, true, QStringLiteral("A new version is available: 0.2.0")},
      {[] { gReady("0.2.0", "/tmp/a.bin"); }, false,
       QStringLiteral("Version 0.2.0 is ready to install")},
      {[] { gErrorMessage("The update feed answered HTTP 503"); }, false,
       QStringLiteral("Error: The update feed answered HTTP 503")},
      {[] { gNotFound("0.1.0"); }, false,
       QStringLiteral("The current version is installed (0.1.0)")},
      // A version without a download URL does not decode: nothing changes.
      {[] { gFound("0.3.0", nullptr); }, false,
       QStringLiteral("The current version is installed (0.1.0)")},
  };
  for (const auto& step : steps) {
    fireFromFrameworkThread(step.report);
    if (step.status.startsWith(QStringLiteral("Version"))) {
      EXPECT_EQ(tile.readyFile.value(), QStringLiteral("/tmp/a.bin"));
      EXPECT_TRUE(tile.readyFileLabel()->isVisibleTo(&tile));
      // "Open folder" is readable on the tile: its text's strongest pixel
      // against the tile's background meets 4.5:1 (it was white on white).
      auto* openFolder = tile.findChild<QPushButton*>(QStringLiteral("update_open_folder"));
      ASSERT_NE(openFolder, nullptr);
      EXPECT_EQ(openFolder->text(), QStringLiteral("Open folder"));
      // The application's palette, whose button text is white for filled buttons.
      tile.setPalette(AppThemeFactory::light().palette);
      openFolder->resize(openFolder->sizeHint());
      const QImage pixels = openFolder->grab().toImage();
      auto luminance = [](QColor c) {
        auto channel = [](double v) {
          return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
      };
      const double background = luminance(tile.palette().color(QPalette::Window));
      double best = 1;
      for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
          const double l = luminance(pixels.pixelColor(x, y));
          best =
              std::max(best, (std::max(l, background) + 0.05) / (std::min(l, background) + 0.05));
        }
      }
      EXPECT_GE(best, 4.5);
    }
    EXPECT_EQ(tile.busy.value(), step.busy) << step.status.toStdString();
    EXPECT_EQ(tile.status.value(), step.status);
    EXPECT_EQ(tile.statusLabel()->text(), step.status);
    EXPECT_EQ(tile.checkButton()->isEnabled(), !step.busy);
  }
}

TEST_F(UpdateServiceTest, FailedCheckRequestIsShown) {
  // Registered, but the plugin was never configured: it refuses the check.
  AppUpdater::registerInstance(std::make_shared<AppUpdater>(QStringLiteral("https://u/feed")));
  UpdateCheckTile tile;
  tile.checkButton()->click();
  settle();
  EXPECT_FALSE(tile.busy.value());
  EXPECT_EQ(tile.status.value(),
            QStringLiteral("Error: PlatformException(not_configured, Call setConfig first)"));
}

TEST_F(UpdateServiceTest, SwitchChangesApplyInOrder) {
  testing::runTask(initAppUpdater(QStringLiteral("https://updates.example/feed")));
  UpdateCheckTile tile;
  settle();
  gCalls.clear();
  tile.autoCheckSwitch()->click();  // off
  tile.autoCheckSwitch()->click();  // on again, before the first change has finished
  EXPECT_TRUE(gCalls.empty()) << "the plugin is reached through the event loop";
  settle();
  settle();
  EXPECT_EQ(gCalls, (std::vector<std::string>{"automatic 0", "automatic 1"}));
  EXPECT_EQ(preferences_->getBool(AppUpdater::kAutoCheckKey), true);
  EXPECT_TRUE(tile.autoCheckSwitch()->isChecked());
  EXPECT_EQ(tile.autoCheck.value(), true);
}

}  // namespace
}  // namespace velmora::tessel
