#pragma once

// The window's menus: File (Open…, Open Recent, Close document, Quit), View
// (zoom, fit width, fit page, the side panel of pages and bookmarks (F4),
// the signatures panel), Settings (Preferences…) and Help
// (About, how to connect a token, Check for updates). Every item speaks the
// interface language and changes with it. The items call the services and
// the views' own functions, never write state themselves.
//
// Keys the views already own (Ctrl+O in the drop zone, the viewer's zoom
// keys) are shown in the menu but stay the views': a second owner of the
// same key would make Qt take neither.

#include <QMenuBar>

class QAction;
class QMainWindow;
class QMenu;

namespace velmora::direzezoz {

class HomeScreen;

class MainMenuBar : public QMenuBar {
  Q_OBJECT

 public:
  explicit MainMenuBar(QMainWindow* window);

  QMenu* fileMenu() const { return file_; }
  QMenu* recentMenu() const { return recent_; }
  QMenu* viewMenu() const { return view_; }
  QMenu* settingsMenu() const { return settings_; }
  QMenu* helpMenu() const { return help_; }
  // The items by object name ("open", "close", "quit", "zoomIn", "zoomOut",
  // "fitWidth", "fitPage", "sidePanel", "signaturesPanel", "preferences", "about", "tokenHelp",
  // "checkForUpdates", "clearRecent"); null for another name.
  QAction* item(const QString& name) const;

  // A new File item goes in the document group, after Close document and
  // before Quit (Print… will).
  void addToFileMenu(QAction* action);

  // Enables what applies now (a document open, an updater registered). Each
  // menu does it as it opens; tests call it too.
  void updateItems();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  QAction* make(QMenu* menu, const char* name);
  void retranslate();
  void fillRecent();
  HomeScreen* home() const;
  void openDocument();
  void showAbout();
  void checkForUpdates();

  QMainWindow* window_;
  QMenu* file_;
  QMenu* recent_;
  QMenu* view_;
  QMenu* settings_;
  QMenu* help_;
  QAction* beforeQuit_ = nullptr;  // the separator above Quit
};

}  // namespace velmora::direzezoz
