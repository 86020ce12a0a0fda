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
#include <QCryptographicHash>
#include <QLabel>
#include <QPushButton>

#include <QImage>
#include <cmath>
#include <filesystem>
#include <thread>
#include "bytes/qt_bytes.hpp"
#include "tessel_ui_theme/theme/app_theme_factory.hpp"

#include <gtest/gtest.h>

namespace velmora::tessel {
namespace {

using channels::EncodableMap;
using channels::EncodableValue;
using tessel_app_updater::gCalls;

// Builds the map a platform event arrives as, from literal pairs. A key left out and a key given
// with an empty EncodableValue are different inputs, and the decoding tests below use both. If a
// key is listed twice, emplace keeps the first value.
EncodableValue raw(std::initializer_list<std::pair<const char*, EncodableValue>> entries) {
  EncodableMap map;
  for (const auto& [key, value] : entries) map.emplace(EncodableValue(key), value);
  return EncodableValue(std::move(map));
}

// Each pair is a raw map and the whole event it must decode to, so a field that is filled in
// wrongly fails the comparison as well. The cases pin the lenient side of the decoder: a missing
// userInitiated equals the default CheckStarted, an int32 progress of 1 becomes 1.0, and a sha256
// that is present but null counts as no digest.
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
       UpdateReadyToInstall{"0.2.0", {}, {}}},
      {raw({{"type", "updateReadyToInstall"}, {"version", "0.2.0"}, {"filePath", "/d/a.bin"}}),
       UpdateReadyToInstall{"0.2.0", "/d/a.bin", {}}},
      {raw({{"type", "updateReadyToInstall"},
            {"version", "0.2.0"},
            {"filePath", "/d/a.deb"},
            {"sha256", std::vector<std::uint8_t>(32, 0xAB)}}),
       UpdateReadyToInstall{"0.2.0", "/d/a.deb", QByteArray(32, '\xAB')}},
      {raw({{"type", "updateReadyToInstall"}, {"version", "0.2.0"}, {"sha256", EncodableValue()}}),
       UpdateReadyToInstall{"0.2.0", {}, {}}},
      {raw({{"type", "updateError"}, {"message", "offline"}}), UpdateError{"offline"}},
  };
  for (const auto& [value, event] : cases) {
    EXPECT_EQ(appUpdaterEventFromRaw(value), event) << channels::describe(value);
  }
}

// The strict side of the decoder, down to the wording of its messages. A type that is not a string
// gives the same message as a missing one, and a field of the wrong kind is reported as missing
// together with the kind expected.
TEST(AppUpdaterEvent, FormatErrorsSayWhatIsWrong) {
  // Shared by the three bad digests below: 31 bytes, an empty list, and 64 characters of text.
  // Only an absent or null digest is accepted as none; one that is there but malformed fails the
  // whole event.
  const std::string kNotADigest =
      "AppUpdaterEvent \"sha256\" is not a SHA-256 digest (Uint8List of 32 bytes)";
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
      // A digest that is not 32 bytes vouches for nothing: the event is not taken.
      {raw({{"type", "updateReadyToInstall"},
            {"version", "0.2.0"},
            {"sha256", std::vector<std::uint8_t>(31, 0xAB)}}),
       kNotADigest},
      {raw({{"type", "updateReadyToInstall"},
            {"version", "0.2.0"},
            {"sha256", std::vector<std::uint8_t>()}}),
       kNotADigest},
      {raw({{"type", "updateReadyToInstall"},
            {"version", "0.2.0"},
            {"sha256", std::string(64, 'a')}}),
       kNotADigest},
  };
  for (const auto& [value, message] : cases) {
    try {
      // The result is dropped on purpose: reaching the next line is the failure. An exception of a
      // type other than FormatException is not caught here, so it fails the test too.
      appUpdaterEventFromRaw(value);
      ADD_FAILURE() << "decoded " << channels::describe(value);
    } catch (const FormatException& error) {
      EXPECT_EQ(error.what(), message);
    }
  }
  // The URL opens an IPv6 bracket and does not close it, so it is a string but not a valid
  // address. Only the exception's type is checked, not its text.
  EXPECT_THROW(
      appUpdaterEventFromRaw(
          raw({{"type", "updateAvailable"}, {"version", "1"}, {"downloadUrl", "http://[::1"}})),
      FormatException);
  // A userInitiated of the wrong kind is a TypeError and not a FormatException, so code that
  // catches only the latter would let it through.
  EXPECT_THROW(appUpdaterEventFromRaw(raw({{"type", "checkStarted"}, {"userInitiated", "yes"}})),
               TypeError);
}

// Runs the real plugin, messenger and preferences in one process, with the framework's functions
// recorded instead of performed. The messenger, the injector and the updater instance are
// process-wide, so SetUp installs them and TearDown takes them out again for the next test.
class UpdateServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gCalls.clear();
    tessel_app_updater::gKeyAccepted = 1;
    // initAppUpdater is given no messenger, so the fixture's own has to be the default one before
    // any test starts the updater.
    channels::setDefaultMessenger(&messenger_);
    tessel_app_updater::TesselAppUpdaterPlugin::registerPlugin(
        channels::PluginRegistrarWindows::forHandle(registrar_->ref()),
        tessel_app_updater::recordingApi(true));
    const QString file = QString::fromStdString((dir_.path() / "preferences.ini").string());
    // The settings live in an INI file inside the temporary folder, which keeps the tests away
    // from the user's own settings and starts each test with nothing saved. The lambda copies the
    // path, since it may run after SetUp has returned.
    preferences_ = std::make_shared<SharedPreferencesService>(
        AppConfig{}, [file] { return std::make_unique<QSettings>(file, QSettings::IniFormat); });
    testing::runTask(preferences_->init());
    auto injector = std::make_shared<Injector>();
    injector->addInstance(preferences_);
    App::setInjector(injector);
  }
  // Undone from the outside in: the updater first, then the registrar with its plugin, then the
  // default messenger. All of it happens before the fixture's members are destroyed, so no
  // process-wide pointer is left to a dead messenger_.
  void TearDown() override {
    AppUpdater::registerInstance(nullptr);
    registrar_.reset();
    channels::setDefaultMessenger(nullptr);
    App::setInjector(std::make_shared<Injector>());
  }
  // Lets replies and events travel through the event loop.
  static void settle() {
    // One pass runs what is queued, and what it runs may queue more: a request, its reply and the
    // code that resumes on the reply are separate steps. Five passes carry one such exchange to
    // its end; a test that chains two of them settles twice.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  // Runs the report on another thread, as the framework does, and joins it before the loop turns.
  // The report has then been made in full, while its effect on the tile happens here, on the
  // test's thread.
  static void fireFromFrameworkThread(std::function<void()> report) {
    std::thread(std::move(report)).join();
    settle();
  }

  // Declaration order matters: messenger_ is built on dispatcher_ and registrar_ on messenger_,
  // and destruction runs the other way round.
  testing::TempDir dir_;
  channels::QtDispatcher dispatcher_{QCoreApplication::instance()};
  channels::HostMessenger messenger_{dispatcher_};
  std::unique_ptr<channels::HostRegistrar> registrar_ =
      std::make_unique<channels::HostRegistrar>(messenger_);
  std::shared_ptr<SharedPreferencesService> preferences_;
};

TEST_F(UpdateServiceTest, StartUpAppliesTheSavedChoice) {
  // The case with nothing saved has to come first, because the value written for the second one
  // stays in preferences_ and is not removed.
  for (const std::optional<bool> saved : {std::optional<bool>(), std::optional<bool>(false)}) {
    // A plugin that is already configured ignores another setConfig, so each round needs a fresh
    // one.
    registrar_ = std::make_unique<channels::HostRegistrar>(messenger_);
    tessel_app_updater::TesselAppUpdaterPlugin::registerPlugin(
        channels::PluginRegistrarWindows::forHandle(registrar_->ref()),
        tessel_app_updater::recordingApi(true));
    // Cleared only after the old registrar is gone: in the second round its configured plugin
    // records a "cleanup" as it goes, which would otherwise lead the list.
    gCalls.clear();
    AppUpdater::registerInstance(nullptr);
    if (saved) testing::runTask(preferences_->setBool(AppUpdater::kAutoCheckKey, *saved));
    testing::runTask(initAppUpdater(QStringLiteral("https://updates.example/feed")));
    // The order is part of the expectation. Feed, key, interval and version are set before "init",
    // and the automatic checks are switched after it. With nothing saved the switch is on, so the
    // first round ends in "automatic 1" and the second in "automatic 0".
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
    // The tile reads the saved choice in a coroutine, so the switch is looked at only after the
    // loop has run.
    settle();
    EXPECT_EQ(tile.autoCheckSwitch()->isChecked(), saved.value_or(true));
    // The tile is never shown, which makes isVisible() false for all its children.
    // isVisibleTo(&tile) asks instead whether the child would appear if the tile did.
    EXPECT_TRUE(tile.autoCheckSwitch()->isVisibleTo(&tile));
  }
}

TEST_F(UpdateServiceTest, RejectedKeyFailsStartUpAndRegistersNothing) {
  // The recorded key function returns this value, so the plugin sees the framework refuse the key.
  tessel_app_updater::gKeyAccepted = 0;
  try {
    testing::runTask(initAppUpdater(QStringLiteral("https://updates.example/feed")));
    ADD_FAILURE() << "start-up went on";
  } catch (const channels::PlatformException& error) {
    // The plugin's error reply crosses the messenger and comes out of the awaited start-up as an
    // exception with the same code.
    EXPECT_EQ(error.code(), "bad_key");
  }
  EXPECT_FALSE(AppUpdater::instance());
  UpdateCheckTile tile;
  EXPECT_FALSE(tile.checkButton()->isVisibleTo(&tile)) << "no updater, no tile";
}

// The tile is made before there is an updater, so this also covers the change from an empty tile
// to a filled one. After that, one tile goes through all the reports in turn.
TEST_F(UpdateServiceTest, TileFollowsTheEvents) {
  UpdateCheckTile tile;
  EXPECT_FALSE(tile.checkButton()->isVisibleTo(&tile));
  testing::runTask(initAppUpdater(QStringLiteral("https://updates.example/feed")));
  settle();
  ASSERT_TRUE(tile.checkButton()->isVisibleTo(&tile)) << "the tile follows the registration";

  tile.checkButton()->click();
  settle();
  EXPECT_EQ(gCalls.back(), "check with ui");
  // The framework has been asked but has reported nothing yet, so the tile stays busy and its
  // button is disabled against a second request.
  EXPECT_TRUE(tile.busy.value());
  EXPECT_FALSE(tile.checkButton()->isEnabled());
  EXPECT_EQ(tile.status.value(), QStringLiteral("Checking…"));

  using tessel_app_updater::gErrorMessage;
  using tessel_app_updater::gFound;
  using tessel_app_updater::gNotFound;
  using tessel_app_updater::gProgress;
  using tessel_app_updater::gVerified;
  // Static, so that the lambdas in the table can use it without a capture. The first byte is 1 and
  // the other 31 are zero; this test needs only the length to be right.
  static const unsigned char kDigest[32] = {1};
  struct Step {
    std::function<void()> report;
    bool busy;
    QString status;
  };
  // The steps build on one another, so their order matters. Progress changes busy but leaves the
  // text of the found version standing, and the last step proves that nothing changed by expecting
  // the text of the step before it.
  const Step steps[] = {
      {[] { gFound("0.2.0", "https://u/a.bin"); }, false,
       QStringLiteral("A new version is available: 0.2.0")},
      {[] { gProgress(0.5); }, true, QStringLiteral("A new version is available: 0.2.0")},
      {[] { gVerified("0.2.0", "/tmp/a.bin", kDigest, sizeof kDigest); }, false,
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
    // Picks out the ready step alone: the text of a found version has "version" in lower case and
    // further in, so startsWith does not match it.
    if (step.status.startsWith(QStringLiteral("Version"))) {
      EXPECT_EQ(tile.readyFile.value(), QStringLiteral("/tmp/a.bin"));
      EXPECT_TRUE(tile.readyFileLabel()->isVisibleTo(&tile));
      // "Open folder" is readable on the tile: its text's strongest pixel
      // against the tile's background meets 4.5:1 (it was white on white).
      auto* openFolder = tile.findChild<QPushButton*>(QStringLiteral("update_open_folder"));
      // The lines below use the pointer, so a missing button has to end the test here.
      ASSERT_NE(openFolder, nullptr);
      EXPECT_EQ(openFolder->text(), QStringLiteral("Open folder"));
      // The application's palette, whose button text is white for filled buttons.
      tile.setPalette(AppThemeFactory::light().palette);
      // The tile was never shown, so its layout may not have sized the button yet. At its size
      // hint the whole text is in the picture.
      openFolder->resize(openFolder->sizeHint());
      const QImage pixels = openFolder->grab().toImage();
      // Relative luminance as WCAG defines it: each channel is made linear, then weighted. Black
      // gives 0 and white gives 1.
      auto luminance = [](QColor c) {
        auto channel = [](double v) {
          return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
      };
      const double background = luminance(tile.palette().color(QPalette::Window));
      // 1 is the lowest ratio there can be, that of two equal colours.
      double best = 1;
      for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
          const double l = luminance(pixels.pixelColor(x, y));
          // The lighter luminance goes on top, so the ratio is right for dark text on light and
          // light on dark. White on black gives 1.05 / 0.05 = 21, white on white gives 1. The best
          // pixel is taken because smoothed glyph edges are paler than the text's own colour.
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

// What the tile asked and handed on while it lives, with the bytes of each
// hand-off as they were then (later cases reuse the private copy's name).
struct InstallRecord {
  int asked = 0;
  std::vector<QString> handedPaths;
  std::vector<Bytes> handedBytes;
  // Runs inside the confirmation, before it answers yes. A test uses it to change the file while
  // the question is still open.
  std::function<void()> whileAsked;

  // Both hooks are static and capture this record, so they must be taken out before it dies, or a
  // later install would call into a destroyed object.
  ~InstallRecord() {
    UpdateCheckTile::setInstallConfirmation(nullptr);
    UpdateCheckTile::setInstallHandOff(nullptr);
  }
  // The hooks hold the address of this object; a copy would not receive their calls, and its
  // destructor would remove them too early.
  InstallRecord(const InstallRecord&) = delete;
  InstallRecord& operator=(const InstallRecord&) = delete;
  InstallRecord() {
    UpdateCheckTile::setInstallConfirmation([this](QWidget*, const QString&, const QString&) {
      ++asked;
      if (whileAsked) whileAsked();
      return true;
    });
    UpdateCheckTile::setInstallHandOff([this](const QString& path) {
      handedPaths.push_back(path);
      // Read at the moment of the hand-off, since the file may be overwritten or gone by the time
      // the test compares.
      handedBytes.push_back(testing::readBytes(path.toStdString()));
      return true;
    });
  }
};

// The private copy goes under the runtime folder: one of the test's own.
class PrivateRuntimeFolder {
 public:
  // Points XDG_RUNTIME_DIR at a test folder for as long as the object lives. Whether the variable
  // was set is kept apart from its value, because qgetenv returns an empty array both for an unset
  // variable and for an empty one.
  explicit PrivateRuntimeFolder(const std::filesystem::path& folder)
      : saved_(qgetenv("XDG_RUNTIME_DIR")), had_(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
    std::filesystem::create_directories(folder);
    // create_directories leaves the mode to the umask, while a runtime folder is meant to be open
    // to its owner alone, so the permissions are replaced and not added to.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(folder.string()));
  }
  // Puts back exactly what was there: an unset variable becomes unset again, not empty.
  ~PrivateRuntimeFolder() {
    if (had_) {
      qputenv("XDG_RUNTIME_DIR", saved_);
    } else {
      qunsetenv("XDG_RUNTIME_DIR");
    }
  }
  PrivateRuntimeFolder(const PrivateRuntimeFolder&) = delete;
  PrivateRuntimeFolder& operator=(const PrivateRuntimeFolder&) = delete;

 private:
  QByteArray saved_;
  bool had_;
};

// The framework verified a package and wrote it to the shared download folder;
// anyone may replace its bytes there before the tile reads them. Only the
// bytes whose digest came with the ready event are handed to the installer.
TEST_F(UpdateServiceTest, OnlyTheBytesTheFrameworkVerifiedReachTheInstaller) {
  const auto runtimeFolder = dir_.path() / "runtime";
  PrivateRuntimeFolder runtime(runtimeFolder);
  testing::runTask(initAppUpdater(QStringLiteral("https://updates.example/feed")));
  // Registering the plugin in SetUp cleared this pointer, so a value here shows that configuring
  // the plugin handed over its callback.
  ASSERT_NE(tessel_app_updater::gVerified, nullptr);
  const Bytes genuine = bytesOf("the package whose signature verified\n");
  const Bytes swapped = bytesOf("a package put in its place, signed by nobody\n");
  // Always the digest of the genuine bytes. A swap changes the file and not the digest, which is
  // what the tile has to notice.
  const QByteArray digest =
      QCryptographicHash::hash(toQByteArray(genuine), QCryptographicHash::Sha256);
  enum class Swap { never, beforeTheTileHearsOfIt, whileTheUserIsAsked };
  struct Case {
    const char* name;
    Swap swap;
    bool handed;
  };
  const Case cases[] = {
      {"left as verified", Swap::never, true},
      // The framework's report is on its way; the tile has not read anything yet.
      {"replaced before the tile hears of it", Swap::beforeTheTileHearsOfIt, false},
      {"replaced while the user is asked", Swap::whileTheUserIsAsked, false},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases use folders downloads-1 to downloads-3, so none of them finds a file that an
    // earlier one replaced.
    const auto folder = dir_.path() / ("downloads-" + std::to_string(++number));
    std::filesystem::create_directories(folder);
    const auto package = folder / "velmora-pdf-signer_0.2.0_amd64.deb";
    testing::writeBytes(package, genuine);
    UpdateCheckTile tile;
    InstallRecord record;
    if (c.swap == Swap::whileTheUserIsAsked) {
      // Captures package by reference, which holds because package is declared before record and
      // so outlives it.
      record.whileAsked = [&] { testing::writeBytes(package, swapped); };
    }
    settle();
    // Joined without settling, unlike fireFromFrameworkThread: the event is now queued and the
    // tile has not seen it, which is the gap the next swap needs.
    std::thread([&] {
      tessel_app_updater::gVerified("0.2.0", package.c_str(),
                                    reinterpret_cast<const unsigned char*>(digest.constData()),
                                    static_cast<std::size_t>(digest.size()));
    }).join();
    if (c.swap == Swap::beforeTheTileHearsOfIt) testing::writeBytes(package, swapped);
    settle();
    ASSERT_EQ(tile.readyFile.value().toStdString(), package.string());
    // The button is offered even when the file has already been replaced. It depends on the event,
    // and the mismatch shows only once an install is tried.
    ASSERT_TRUE(tile.installButton()->isVisibleTo(&tile));
    tile.installButton()->click();
    // No settling after the click: question, comparison and hand-off all happen within it. The
    // user is asked once in the refused cases too.
    EXPECT_EQ(record.asked, 1);
    if (c.handed) {
      ASSERT_EQ(record.handedPaths.size(), 1u);
      EXPECT_EQ(record.handedBytes[0], genuine);
      EXPECT_TRUE(record.handedPaths[0].startsWith(QString::fromStdString(runtimeFolder.string())))
          << "a private copy, out of the shared folder: " << record.handedPaths[0].toStdString();
      EXPECT_EQ(tile.status.value().toStdString(),
                "The update was handed to your system's installer");
    } else {
      // The streamed part is evaluated only if the expectation fails, so an empty list is not
      // indexed.
      EXPECT_TRUE(record.handedPaths.empty()) << record.handedPaths[0].toStdString();
      EXPECT_EQ(tile.status.value().toStdString(),
                "The downloaded update changed after it was verified; check for updates again");
    }
  }
}

// A library of ours from before the digest was reported: the update is shown
// as ready, but nothing vouches for the file's bytes, so it is not installed.
TEST_F(UpdateServiceTest, ReadyUpdateWithoutTheFrameworksDigestIsNeverInstalled) {
  PrivateRuntimeFolder runtime(dir_.path() / "runtime");
  registrar_ = std::make_unique<channels::HostRegistrar>(messenger_);
  tessel_app_updater::TesselAppUpdaterPlugin::registerPlugin(
      channels::PluginRegistrarWindows::forHandle(registrar_->ref()),
      tessel_app_updater::recordingApi(true, /*verifiedCallback=*/false));
  testing::runTask(initAppUpdater(QStringLiteral("https://updates.example/feed")));
  // With no verified callback to use, the plugin falls back to the ready callback, which has no
  // room for a digest.
  ASSERT_NE(tessel_app_updater::gReady, nullptr);
  const auto package = dir_.path() / "velmora-pdf-signer_0.2.0_amd64.deb";
  testing::writeBytes(package, bytesOf("the package as it was written"));
  UpdateCheckTile tile;
  InstallRecord record;
  settle();
  fireFromFrameworkThread([&] { tessel_app_updater::gReady("0.2.0", package.c_str()); });
  EXPECT_EQ(tile.status.value().toStdString(), "Version 0.2.0 is ready to install");
  EXPECT_EQ(tile.readyFile.value().toStdString(), package.string());
  EXPECT_FALSE(tile.installButton()->isVisibleTo(&tile));
  // click() also works on a hidden button, so this reaches the handler behind it and shows that
  // hiding the button is not the only barrier.
  tile.installButton()->click();  // were it shown after all
  EXPECT_EQ(record.asked, 0) << "no question about an install that cannot go ahead";
  EXPECT_TRUE(record.handedPaths.empty());
}

TEST_F(UpdateServiceTest, FailedCheckRequestIsShown) {
  // Registered, but the plugin was never configured: it refuses the check.
  AppUpdater::registerInstance(std::make_shared<AppUpdater>(QStringLiteral("https://u/feed")));
  UpdateCheckTile tile;
  tile.checkButton()->click();
  settle();
  // A refused request has to end the busy state as well, or the button would stay disabled with no
  // event coming to release it.
  EXPECT_FALSE(tile.busy.value());
  EXPECT_EQ(tile.status.value(),
            QStringLiteral("Error: PlatformException(not_configured, Call setConfig first)"));
}

TEST_F(UpdateServiceTest, SwitchChangesApplyInOrder) {
  testing::runTask(initAppUpdater(QStringLiteral("https://updates.example/feed")));
  UpdateCheckTile tile;
  settle();
  // Drops the calls made by start-up, so that the list below holds only what the switch caused.
  gCalls.clear();
  tile.autoCheckSwitch()->click();  // off
  tile.autoCheckSwitch()->click();  // on again, before the first change has finished
  EXPECT_TRUE(gCalls.empty()) << "the plugin is reached through the event loop";
  // The second change starts only when the first has been applied, so there are two exchanges to
  // wait for.
  settle();
  settle();
  // Both changes reach the framework, in the order of the clicks. They are not merged, although
  // the second restores the state before the first; the saved preference and the switch end on the
  // last one.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"automatic 0", "automatic 1"}));
  EXPECT_EQ(preferences_->getBool(AppUpdater::kAutoCheckKey), true);
  EXPECT_TRUE(tile.autoCheckSwitch()->isChecked());
  EXPECT_EQ(tile.autoCheck.value(), true);
}

}  // namespace
}  // namespace velmora::tessel
