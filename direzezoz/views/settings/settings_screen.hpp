#pragma once

#include <QProperty>
#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace velmora::tessel {
class LocaleController;
class ThemeController;
}  // namespace velmora::tessel

namespace velmora::direzezoz {

// The route "/settings": a header with a back button and the title over a
// divider, then the interface language and theme (applied at once and
// remembered), whether signatures are checked offline, the update controls
// (when an updater is registered) and the application's version. Escape goes
// back, like the back button.
class SettingsScreen : public QWidget {
  Q_OBJECT

 public:
  // Without controllers the language and theme rows are left out.
  explicit SettingsScreen(std::shared_ptr<tessel::LocaleController> locales = nullptr,
                          std::shared_ptr<tessel::ThemeController> themes = nullptr,
                          QWidget* parent = nullptr);

  QComboBox* languageBox() const { return languageBox_; }
  QComboBox* themeBox() const { return themeBox_; }
  QCheckBox* offlineValidationSwitch() const { return offlineSwitch_; }

  // "" until the version has been read.
  QProperty<QString> version;

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void retranslate();
  void readVersion();
  void showChoices();
  void applyChoice(QComboBox* box);
  QWidget* choiceTile(QLabel*& title, QComboBox*& box, const char* name);
  QWidget* offlineValidationTile();

  std::shared_ptr<tessel::LocaleController> locales_;
  std::shared_ptr<tessel::ThemeController> themes_;
  QComboBox* languageBox_ = nullptr;
  QComboBox* themeBox_ = nullptr;
  QLabel* languageTitle_ = nullptr;
  QLabel* themeTitle_ = nullptr;
  QCheckBox* offlineSwitch_ = nullptr;
  QLabel* offlineNote_ = nullptr;
  QPropertyNotifier languageWatch_;
  QPropertyNotifier themeWatch_;
  QToolButton* back_;
  QLabel* title_;
  QLabel* versionTitle_;
  QLabel* versionText_;
  QPropertyNotifier versionWatch_;
};

}  // namespace velmora::direzezoz
