#include "app/main_menu_bar.hpp"

#include "app/open_files.hpp"
#include "services/document_session.hpp"
#include "services/recent_files.hpp"
#include "state/batch_state.hpp"
#include "state/document_state.hpp"
#include "state/reactive.hpp"
#include "state/signing_state.hpp"
#include "tessel_app/app/app_navigation.hpp"
#include "tessel_app_updater/updater/app_updater.hpp"
#include "views/about/about_dialog.hpp"
#include "views/document/document_printer.hpp"
#include "views/document/document_view.hpp"
#include "views/document/drop_zone_panel.hpp"
#include "views/document/navigation_panel.hpp"
#include "views/document/pdf_viewer.hpp"
#include "views/home_screen.hpp"
#include "views/settings/open_preferences.hpp"
#include "views/side_panel/signatures_panel.hpp"
#include "views/token/token_section.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QUrl>

namespace velmora::direzezoz {
namespace {

QString menuText(const char* english) { return QCoreApplication::translate("MainMenu", english); }

// A standard key where the platform has one, else the key named here.
QKeySequence keyOr(QKeySequence::StandardKey standard, QKeySequence fallback) {
  const QKeySequence key(standard);
  return key.isEmpty() ? fallback : key;
}

bool documentBusy() { return signingState().isSigning.value() || batchState().batchActive.value(); }

// File → Print… is pressed with its key more often than chosen from the
// menu: it follows the document and the jobs as they change, not only as
// the menu opens.
// Keeps the items' enabled state in step with the document, the signing and
// the batch as they change, not only when a menu opens: a shortcut of a
// disabled item is dead, so Ctrl+W, Ctrl+P and F4 would otherwise wait for
// a menu to be opened first.
class ItemWatch : public QObject {
 public:
  ItemWatch(QObject* owner, std::function<void()> update)
      : QObject(owner), reactive_(this, std::move(update)) {
    reactive_.watch(documentState().documentLoadingState, signingState().isSigning,
                    batchState().batchActive);
  }

 private:
  Reactive reactive_;
};

QCoro::Task<void> askForUpdates(std::shared_ptr<tessel::AppUpdater> updater) {
  try {
    auto request = updater->checkForUpdates();
    co_await std::move(request);
  } catch (const std::exception&) {
    // Not shown from here: the plugin reports a failed check as its event.
  }
}

}  // namespace

MainMenuBar::MainMenuBar(QMainWindow* window) : QMenuBar(window), window_(window) {
  setObjectName(QStringLiteral("mainMenu"));
  file_ = addMenu(QString());
  file_->setObjectName(QStringLiteral("fileMenu"));
  view_ = addMenu(QString());
  view_->setObjectName(QStringLiteral("viewMenu"));
  settings_ = addMenu(QString());
  settings_->setObjectName(QStringLiteral("settingsMenu"));
  help_ = addMenu(QString());
  help_->setObjectName(QStringLiteral("helpMenu"));

  // File. Ctrl+O is the drop zone's: shown here, pressed there.
  QAction* open = make(file_, "open");
  open->setShortcut(QKeySequence::Open);
  open->setShortcutContext(Qt::WidgetShortcut);
  connect(open, &QAction::triggered, this, [this] { openDocument(); });
  recent_ = file_->addMenu(QString());
  recent_->setObjectName(QStringLiteral("recentMenu"));
  connect(recent_, &QMenu::aboutToShow, this, [this] { fillRecent(); });
  file_->addSeparator();
  QAction* close = make(file_, "close");
  close->setShortcuts(QKeySequence::Close);
  connect(close, &QAction::triggered, this, [] {
    // A running signing or batch still saves into the open document's state.
    if (!documentBusy()) DocumentSession::close();
  });
  beforeQuit_ = file_->addSeparator();
  // Print…: the pages on show, which under "Show the signed version" are
  // that version's.
  auto* printer = new DocumentPrinter(window_);
  auto* print = new QAction(file_);
  print->setObjectName(QStringLiteral("print"));
  print->setShortcut(QKeySequence::Print);
  addToFileMenu(print);
  connect(print, &QAction::triggered, this, [this, printer] {
    HomeScreen* screen = home();
    if (screen == nullptr || documentBusy() || printer->busy()) return;
    const PdfViewer* viewer = screen->dropZone()->documentView()->viewer();
    if (viewer->pageCount() > 0) printer->print(viewer->pageSource(), viewer->currentPage());
  });
  connect(printer, &DocumentPrinter::busyChanged, this, [this] { updateItems(); });
  QAction* quit = make(file_, "quit");
  quit->setShortcut(keyOr(QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q)));
  quit->setMenuRole(QAction::QuitRole);
  // As the window's close button: the token is let go, then the program ends.
  connect(quit, &QAction::triggered, window_, &QWidget::close);

  // View: the viewer's own functions, and its keys.
  const auto onViewer = [this](void (PdfViewer::*act)()) {
    return [this, act] {
      if (HomeScreen* screen = home()) {
        PdfViewer* viewer = screen->dropZone()->documentView()->viewer();
        if (viewer->hasDocument()) (viewer->*act)();
      }
    };
  };
  QAction* zoomIn = make(view_, "zoomIn");
  zoomIn->setShortcut(QKeySequence::ZoomIn);
  zoomIn->setShortcutContext(Qt::WidgetShortcut);
  connect(zoomIn, &QAction::triggered, this, onViewer(&PdfViewer::zoomIn));
  QAction* zoomOut = make(view_, "zoomOut");
  zoomOut->setShortcut(QKeySequence::ZoomOut);
  zoomOut->setShortcutContext(Qt::WidgetShortcut);
  connect(zoomOut, &QAction::triggered, this, onViewer(&PdfViewer::zoomOut));
  QAction* fit = make(view_, "fitWidth");
  fit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
  fit->setShortcutContext(Qt::WidgetShortcut);
  connect(fit, &QAction::triggered, this, onViewer(&PdfViewer::fitWidth));
  QAction* fitPage = make(view_, "fitPage");
  connect(fitPage, &QAction::triggered, this, onViewer(&PdfViewer::fitPage));
  view_->addSeparator();
  // The thumbnails and bookmarks beside the pages: shown or not for the rest
  // of the run, whatever document comes.
  QAction* sidePanel = make(view_, "sidePanel");
  sidePanel->setCheckable(true);
  sidePanel->setShortcut(QKeySequence(Qt::Key_F4));
  // Turns what is on screen, whatever the check mark last said.
  connect(sidePanel, &QAction::triggered, this, [this, sidePanel] {
    if (HomeScreen* screen = home()) {
      QWidget* navigation = screen->dropZone()->documentView()->navigationPanel();
      navigation->setVisible(navigation->isHidden());
      const QSignalBlocker quiet(sidePanel);
      sidePanel->setChecked(!navigation->isHidden());
    }
  });
  QAction* panel = make(view_, "signaturesPanel");
  panel->setCheckable(true);
  panel->setChecked(true);
  connect(panel, &QAction::toggled, this, [this](bool shown) {
    if (HomeScreen* screen = home()) screen->signaturesPanel()->setVisible(shown);
  });

  // Settings.
  QAction* preferences = make(settings_, "preferences");
  preferences->setShortcut(QKeySequence::Preferences);
  preferences->setMenuRole(QAction::PreferencesRole);
  connect(preferences, &QAction::triggered, this, [] { (void)openPreferencesNow(); });

  // Help.
  QAction* tokenHelp = make(help_, "tokenHelp");
  tokenHelp->setShortcut(QKeySequence::HelpContents);
  connect(tokenHelp, &QAction::triggered, this,
          [] { QDesktopServices::openUrl(QUrl(tokenSetupUrl())); });
  QAction* check = make(help_, "checkForUpdates");
  connect(check, &QAction::triggered, this, [this] { checkForUpdates(); });
  help_->addSeparator();
  QAction* about = make(help_, "about");
  about->setMenuRole(QAction::AboutRole);
  connect(about, &QAction::triggered, this, [this] { showAbout(); });

  for (QMenu* menu : {file_, view_, settings_, help_}) {
    connect(menu, &QMenu::aboutToShow, this, [this] { updateItems(); });
  }
  new ItemWatch(this, [this] { updateItems(); });
  retranslate();
  updateItems();
}

QAction* MainMenuBar::make(QMenu* menu, const char* name) {
  QAction* action = menu->addAction(QString());
  action->setObjectName(QString::fromLatin1(name));
  return action;
}

QAction* MainMenuBar::item(const QString& name) const {
  for (QMenu* menu : {file_, recent_, view_, settings_, help_}) {
    for (QAction* action : menu->actions()) {
      if (action->objectName() == name) return action;
    }
  }
  return nullptr;
}

void MainMenuBar::addToFileMenu(QAction* action) { file_->insertAction(beforeQuit_, action); }

HomeScreen* MainMenuBar::home() const { return window_->findChild<HomeScreen*>(); }

void MainMenuBar::updateItems() {
  const bool idle = !documentBusy();
  const bool loaded = documentState().documentLoadingState.value() == LoadingState::loaded;
  HomeScreen* screen = home();
  item(QStringLiteral("open"))->setEnabled(idle && screen != nullptr);
  recent_->menuAction()->setEnabled(idle && screen != nullptr);
  item(QStringLiteral("close"))->setEnabled(idle && loaded);
  const auto* printer = window_->findChild<DocumentPrinter*>(QString(), Qt::FindDirectChildrenOnly);
  item(QStringLiteral("print"))
      ->setEnabled(idle && loaded && printer != nullptr && !printer->busy());
  const PdfViewer* viewer =
      screen != nullptr ? screen->dropZone()->documentView()->viewer() : nullptr;
  const bool viewing = loaded && viewer != nullptr && viewer->pageCount() > 0;
  item(QStringLiteral("zoomIn"))->setEnabled(viewing && viewer->zoom() < PdfViewer::kMaxZoom);
  item(QStringLiteral("zoomOut"))->setEnabled(viewing && viewer->zoom() > PdfViewer::kMinZoom);
  item(QStringLiteral("fitWidth"))->setEnabled(viewing && viewer->zoom() != 1.0);
  item(QStringLiteral("fitPage"))->setEnabled(viewing);
  QAction* sidePanel = item(QStringLiteral("sidePanel"));
  if (screen != nullptr) {
    const QSignalBlocker quiet(sidePanel);
    sidePanel->setChecked(!screen->dropZone()->documentView()->navigationPanel()->isHidden());
  }
  QAction* panel = item(QStringLiteral("signaturesPanel"));
  panel->setEnabled(screen != nullptr);
  if (screen != nullptr) {
    const QSignalBlocker quiet(panel);
    panel->setChecked(!screen->signaturesPanel()->isHidden());
  }
  item(QStringLiteral("checkForUpdates"))->setEnabled(tessel::AppUpdater::instance() != nullptr);
}

// Built as it opens: the files that have gone are left out first.
void MainMenuBar::fillRecent() {
  forgetMissingRecentFiles();
  recent_->clear();
  const QStringList paths = recentFiles().value();
  int number = 0;
  for (const QString& path : paths) {
    ++number;
    // "&1" … "&9", then "1&0": a key for each, as document programs number them.
    const QString key = number < 10 ? QStringLiteral("&%1").arg(number) : QStringLiteral("1&0");
    QString name = QFileInfo(path).fileName();
    name.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QAction* entry = recent_->addAction(key + QLatin1Char(' ') + name);
    entry->setObjectName(QStringLiteral("recentFile"));
    entry->setData(path);
    entry->setToolTip(QDir::toNativeSeparators(path));
    entry->setStatusTip(QDir::toNativeSeparators(path));
    connect(entry, &QAction::triggered, this,
            [this, path] { openFilesFromOutside(window_, {path}); });
  }
  if (paths.isEmpty()) {
    QAction* none = recent_->addAction(menuText("No recent documents"));
    none->setObjectName(QStringLiteral("noRecentFiles"));
    none->setEnabled(false);
  }
  recent_->addSeparator();
  QAction* clear = recent_->addAction(menuText("Clear the list"));
  clear->setObjectName(QStringLiteral("clearRecent"));
  clear->setEnabled(!paths.isEmpty());
  connect(clear, &QAction::triggered, this, [] { clearRecentFiles(); });
}

void MainMenuBar::openDocument() {
  HomeScreen* screen = home();
  if (screen == nullptr || documentBusy()) return;
  // The chooser belongs to the document side, under Settings too.
  if (tessel::App::currentPath() != QStringLiteral("/")) tessel::App::pop();
  screen->dropZone()->pickAndRoute();
}

void MainMenuBar::showAbout() {
  QPointer<AboutDialog> dialog(new AboutDialog(window_));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
}

// The updater's check, as the settings tile asks for it; Settings open to
// show how it goes (their tile follows what the updater hears).
void MainMenuBar::checkForUpdates() {
  const auto updater = tessel::AppUpdater::instance();
  if (!updater) return;
  (void)openPreferencesNow();
  (void)askForUpdates(updater);
}

void MainMenuBar::retranslate() {
  file_->setTitle(menuText("&File"));
  view_->setTitle(menuText("&View"));
  settings_->setTitle(menuText("&Settings"));
  help_->setTitle(menuText("&Help"));
  recent_->setTitle(menuText("Open &Recent"));
  const std::pair<const char*, const char*> texts[] = {
      {"open", QT_TRANSLATE_NOOP("MainMenu", "&Open…")},
      {"close", QT_TRANSLATE_NOOP("MainMenu", "&Close document")},
      {"print", QT_TRANSLATE_NOOP("MainMenu", "&Print…")},
      {"quit", QT_TRANSLATE_NOOP("MainMenu", "&Quit")},
      {"zoomIn", QT_TRANSLATE_NOOP("MainMenu", "Zoom &in")},
      {"zoomOut", QT_TRANSLATE_NOOP("MainMenu", "Zoom &out")},
      {"fitWidth", QT_TRANSLATE_NOOP("MainMenu", "&Fit width")},
      {"fitPage", QT_TRANSLATE_NOOP("MainMenu", "Fit &page")},
      {"sidePanel", QT_TRANSLATE_NOOP("MainMenu", "Side pa&nel")},
      {"signaturesPanel", QT_TRANSLATE_NOOP("MainMenu", "&Signatures panel")},
      {"preferences", QT_TRANSLATE_NOOP("MainMenu", "&Preferences…")},
      {"tokenHelp", QT_TRANSLATE_NOOP("MainMenu", "How to &connect a token")},
      {"checkForUpdates", QT_TRANSLATE_NOOP("MainMenu", "Check for &updates")},
      {"about", QT_TRANSLATE_NOOP("MainMenu", "&About Velmora PDF Signer")},
  };
  for (const auto& [name, english] : texts) {
    item(QString::fromLatin1(name))->setText(menuText(english));
  }
}

void MainMenuBar::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QMenuBar::changeEvent(event);
}

}  // namespace velmora::direzezoz
