/*
 * Builds the settings page and keeps its rows in step with the locale and theme controllers. A
 * choice in a box goes through applyChoice to its controller, whose property then notifies
 * showChoices, so a change made elsewhere reaches the boxes the same way. An event filter on the
 * boxes lets keys move through a closed one without applying anything. The offline switch writes
 * straight to its service, and the version arrives through a property one turn of the event loop
 * later.
 */
#include "views/settings/settings_screen.hpp"

#include "services/offline_validation_service.hpp"
#include "tessel_app/app/app_navigation.hpp"
#include "tessel_app/core/controllers/locale_controller.hpp"
#include "tessel_app/core/controllers/theme_controller.hpp"
#include "tessel_app_updater/updater/app_updater.hpp"
#include "tessel_app_updater/updater/update_check_tile.hpp"
#include "tessel_ui_theme/theme/app_theme_factory.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora::direzezoz {

namespace {

// Each language is offered in its own name, so it can be found whatever the
// interface language is now.
struct LanguageChoice {
  const char* code;
  const char* ownName;
};
// The codes become the items' data, which is compared with the controller's choice and passed to
// it. The system entry comes first, so "ru" sits in row 2.
constexpr LanguageChoice kLanguages[] = {{"en", "English"}, {"ru", "Русский"}, {"sr", "Srpski"}};

// The order is that of the theme box's rows: applyChoice indexes this array with the row, and
// retranslate names rows 0, 1 and 2. A change of order must be made there too.
constexpr tessel::ThemeMode kThemes[] = {tessel::ThemeMode::system, tessel::ThemeMode::light,
                                         tessel::ThemeMode::dark};

}  // namespace

SettingsScreen::SettingsScreen(std::shared_ptr<tessel::LocaleController> locales,
                               std::shared_ptr<tessel::ThemeController> themes, QWidget* parent)
    : QWidget(parent), locales_(std::move(locales)), themes_(std::move(themes)) {
  setObjectName(QStringLiteral("page"));
  // A QWidget subclass paints a style sheet's background only with this attribute.
  setAttribute(Qt::WA_StyledBackground);
  setFocusPolicy(Qt::StrongFocus);

  back_ = new QToolButton;
  back_->setObjectName(QStringLiteral("settings_back"));
  back_->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
  back_->setIconSize(QSize(18, 18));
  back_->setAutoRaise(true);
  back_->setCursor(Qt::PointingHandCursor);
  connect(back_, &QToolButton::clicked, this, [] { tessel::App::pop(); });
  title_ = new QLabel;
  title_->setObjectName(QStringLiteral("settingsTitle"));
  title_->setFont(tessel::AppTheme::current().typography.titleMedium.font);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(8, 4, 8, 4);
  header->setSpacing(8);
  header->addWidget(back_);
  header->addWidget(title_, 1);

  auto* divider = new QFrame;
  divider->setObjectName(QStringLiteral("divider"));
  divider->setFixedHeight(1);

  auto* list = new QWidget;
  list->setObjectName(QStringLiteral("settingsList"));
  auto* items = new QVBoxLayout(list);
  items->setContentsMargins(0, 0, 0, 0);
  items->setSpacing(0);
  if (locales_) {
    items->addWidget(choiceTile(languageTitle_, languageBox_, "language"));
    // Added without text: retranslate fills row 0, so it follows the interface language.
    languageBox_->addItem(QString(), tessel::LocaleController::systemChoice());
    for (const LanguageChoice& language : kLanguages) {
      languageBox_->addItem(QString::fromUtf8(language.ownName),
                            QString::fromLatin1(language.code));
    }
    // `activated` comes from the user's choice, not from setCurrentIndex, so showChoices can move
    // the box without applying anything.
    connect(languageBox_, &QComboBox::activated, this, [this] { applyChoice(languageBox_); });
    // The notifier must be kept as a member, as its destruction ends the watch. It is not called
    // for the value already there, hence the showChoices call at the end of the constructor.
    languageWatch_ = locales_->choice.addNotifier([this] { showChoices(); });
  }
  if (themes_) {
    items->addWidget(choiceTile(themeTitle_, themeBox_, "theme"));
    // The mode is stored as an int for showChoices to find its row; the text comes from
    // retranslate.
    for (tessel::ThemeMode mode : kThemes) themeBox_->addItem(QString(), static_cast<int>(mode));
    connect(themeBox_, &QComboBox::activated, this, [this] { applyChoice(themeBox_); });
    themeWatch_ = themes_->theme.addNotifier([this] { showChoices(); });
  }
  items->addWidget(offlineValidationTile());
  // The update controls only where start-up registered an updater.
  if (tessel::AppUpdater::instance())
    items->addWidget(new tessel::UpdateCheckTile(tessel::UpdateCheckTile::Config()));

  auto* versionTile = new QWidget;
  versionTile->setObjectName(QStringLiteral("versionTile"));
  auto* versionLayout = new QVBoxLayout(versionTile);
  versionLayout->setContentsMargins(16, 6, 16, 6);
  versionLayout->setSpacing(0);
  versionTitle_ = new QLabel;
  versionText_ = new QLabel;
  versionText_->setObjectName(QStringLiteral("versionText"));
  versionText_->setFont(tessel::AppTheme::current().typography.bodyMedium.font);
  versionLayout->addWidget(versionTitle_);
  versionLayout->addWidget(versionText_);
  items->addWidget(versionTile);
  items->addStretch(1);

  auto* scroll = new QScrollArea;
  // Keeps the scroll area itself from being a Tab stop between the header and the rows.
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidget(list);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(header);
  layout->addWidget(divider);
  layout->addWidget(scroll, 1);

  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Answers only while the focus is on this page or inside it, so Escape elsewhere in the window
  // is left alone.
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, [] { tessel::App::pop(); });

  versionWatch_ = version.addNotifier([this] {
    versionText_->setText(version.value().isEmpty() ? QStringLiteral("—") : version.value());
  });
  // The watch runs only on a change, so the dash for a version not yet read is set by hand.
  versionText_->setText(QStringLiteral("—"));
  // These need the labels, boxes and items made above: retranslate sets texts by row, and
  // showChoices looks rows up by their data.
  retranslate();
  showChoices();
  readVersion();
}

// Hands the new label and box back through the references, so the members are set before the
// caller fills the box. `name` makes the object names: "theme" gives "themeTile" and "themeBox".
QWidget* SettingsScreen::choiceTile(QLabel*& title, QComboBox*& box, const char* name) {
  auto* tile = new QWidget;
  tile->setObjectName(QStringLiteral("%1Tile").arg(QLatin1String(name)));
  auto* row = new QHBoxLayout(tile);
  row->setContentsMargins(16, 8, 16, 8);
  row->setSpacing(12);
  title = new QLabel;
  box = new QComboBox;
  box->setObjectName(QStringLiteral("%1Box").arg(QLatin1String(name)));
  // Takes focus by Tab and click but not by the wheel, so scrolling the page over a box does not
  // move the focus there.
  box->setFocusPolicy(Qt::StrongFocus);
  box->setMinimumWidth(180);
  title->setBuddy(box);
  box->installEventFilter(this);
  row->addWidget(title, 1);
  row->addWidget(box);
  return tile;
}

// Whether signatures are judged by what their files hold alone: remembered
// for the documents opened after it; the environment may have decided it.
QWidget* SettingsScreen::offlineValidationTile() {
  auto* tile = new QWidget;
  tile->setObjectName(QStringLiteral("offlineValidationTile"));
  auto* column = new QVBoxLayout(tile);
  column->setContentsMargins(16, 8, 16, 8);
  column->setSpacing(2);
  offlineSwitch_ = new QCheckBox;
  offlineSwitch_->setObjectName(QStringLiteral("offlineValidationSwitch"));
  offlineSwitch_->setFocusPolicy(Qt::StrongFocus);
  offlineSwitch_->setChecked(validatesOffline());
  // A value decided by the environment is still shown but cannot be changed; the note under the
  // switch then gives the reason.
  offlineSwitch_->setEnabled(!offlineValidationForced());
  // `clicked` is sent for the user's action only, so the setChecked above writes nothing back.
  connect(offlineSwitch_, &QCheckBox::clicked, this,
          [](bool checked) { (void)setValidatesOffline(checked); });
  offlineNote_ = new QLabel;
  offlineNote_->setObjectName(QStringLiteral("offlineValidationNote"));
  offlineNote_->setWordWrap(true);
  offlineNote_->setFont(tessel::AppTheme::current().typography.bodyMedium.font);
  column->addWidget(offlineSwitch_, 0, Qt::AlignLeft);
  column->addWidget(offlineNote_);
  return tile;
}

// A choice from the list, or with Enter, or when the keyboard leaves the box.
void SettingsScreen::applyChoice(QComboBox* box) {
  const int index = box->currentIndex();
  if (index < 0) return;
  // Only a value that differs from the one in force is passed on, since one choice can come here
  // twice. With "en" in force, picking row 2 chooses "ru"; when the focus later leaves the box,
  // "ru" equals the choice and nothing happens.
  if (box == languageBox_ && box->itemData(index).toString() != locales_->choice.value()) {
    locales_->choose(box->itemData(index).toString());
  } else if (box == themeBox_ && kThemes[index] != themes_->theme.value()) {
    themes_->setTheme(kThemes[index]);
  }
}

// Arrow keys on a closed box only move through it: switching the language
// (and a screen reader's voice) at every step would lose the user on the
// way. Enter, the list, or leaving the box applies.
bool SettingsScreen::eventFilter(QObject* watched, QEvent* event) {
  auto* box = qobject_cast<QComboBox*>(watched);
  if (box == nullptr || (box != languageBox_ && box != themeBox_))
    return QWidget::eventFilter(watched, event);
  // Any loss of focus counts, whatever its reason, including another window becoming active.
  if (event->type() == QEvent::FocusOut) {
    applyChoice(box);
  } else if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const int last = box->count() - 1;
    int index = -1;
    switch (key->key()) {
      case Qt::Key_Up:
        // With a modifier the index stays -1 and the box gets the key, so Alt with an arrow can
        // still open the list. The new row is held within the list: in the theme box `last` is 2,
        // and Down from row 2 gives min(2, 3) = 2.
        if (key->modifiers() == Qt::NoModifier) index = std::max(0, box->currentIndex() - 1);
        break;
      case Qt::Key_Down:
        if (key->modifiers() == Qt::NoModifier) index = std::min(last, box->currentIndex() + 1);
        break;
      case Qt::Key_Home:
      case Qt::Key_PageUp:
        index = 0;
        break;
      case Qt::Key_End:
      case Qt::Key_PageDown:
        index = last;
        break;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        applyChoice(box);
        return true;
      default:
        break;
    }
    if (index >= 0) {
      // Moves the shown row without sending `activated`. The event ends here, as the box's own key
      // handling would send it and so apply each step.
      box->setCurrentIndex(index);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// The boxes show what is in force, whoever changed it.
void SettingsScreen::showChoices() {
  if (languageBox_ != nullptr) {
    const int index = languageBox_->findData(locales_->choice.value());
    languageBox_->setCurrentIndex(index < 0 ? 0 : index);
  }
  if (themeBox_ != nullptr) {
    themeBox_->setCurrentIndex(themeBox_->findData(static_cast<int>(themes_->theme.value())));
  }
}

// Read as the package information arrives: later than the screen's first frame.
void SettingsScreen::readVersion() {
  QPointer<SettingsScreen> self(this);
  QTimer::singleShot(0, this, [self] {
    if (SettingsScreen* screen = self.data(); screen != nullptr) {
      // Setting the property makes versionWatch_ write the label. An empty version is no change
      // from the initial value, so the dash stays.
      screen->version = QCoreApplication::applicationVersion();
    }
  });
}

void SettingsScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The page itself takes the focus, so Escape works before a control has been chosen, and no box
  // is under the arrow keys yet.
  setFocus(Qt::OtherFocusReason);
}

void SettingsScreen::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

// Called by the constructor and again at each language change. The languages' own names are not
// touched.
void SettingsScreen::retranslate() {
  title_->setText(tr("Settings"));
  back_->setToolTip(tr("Back"));
  back_->setAccessibleName(tr("Back"));
  versionTitle_->setText(tr("Version"));
  offlineSwitch_->setText(tr("Check signatures offline"));
  offlineSwitch_->setAccessibleName(tr("Check signatures offline"));
  offlineNote_->setText(
      offlineValidationForced()
          ? tr("Set by the environment (VELMORA_VALIDATE_OFFLINE) for this session.")
          : tr("Nothing is fetched from the network: a signature is judged by what its document "
               "holds alone. Applies to documents opened from now on."));
  // Copies the note's text, so it must come after the note has been set.
  offlineSwitch_->setAccessibleDescription(offlineNote_->text());
  if (languageBox_ != nullptr) {
    languageTitle_->setText(tr("Language"));
    languageBox_->setItemText(0, tr("System language"));
    languageBox_->setAccessibleName(tr("Language"));
  }
  if (themeBox_ != nullptr) {
    themeTitle_->setText(tr("Theme"));
    themeBox_->setItemText(0, tr("System theme"));
    themeBox_->setItemText(1, tr("Light"));
    themeBox_->setItemText(2, tr("Dark"));
    themeBox_->setAccessibleName(tr("Theme"));
  }
}

}  // namespace velmora::direzezoz
