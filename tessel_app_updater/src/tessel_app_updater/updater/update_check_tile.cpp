/*
 * Builds the update settings block and keeps it in step with the registered updater. Updater
 * events enter through onEvent(), which changes the observable properties and the remembered last
 * event; showStatus() turns that event, or a failed request, into the status text. Notifiers on
 * the four properties call render(), which copies the state into the widgets, so most code sets a
 * property and leaves the widgets alone. Plain fields such as attached_ and readyDigest_ have no
 * notifier and need an explicit render(). Coroutines and the install question can outlast the
 * tile, so they hold a QPointer to it.
 */
#include "tessel_app_updater/updater/update_check_tile.hpp"

#include "tessel_app_updater/updater/update_install.hpp"

#include "devlog/dev_log.hpp"
#include "tessel_app/app/app_navigation.hpp"
#include "tessel_app/core/services/shared_preferences_service.hpp"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <optional>

namespace velmora::tessel {
namespace {

constexpr int kIconSize = 16;

// The pixmap is sized in device pixels but drawn in logical ones: at a ratio of 2 it has 32 by 32
// pixels, while painters still use coordinates from 0 to 16. The ratio must be set before a
// painter opens on it. A new pixmap's content is undefined, hence the transparent fill.
QPixmap iconCanvas(const QWidget& widget) {
  const qreal ratio = widget.devicePixelRatioF();
  QPixmap pixmap(QSize(kIconSize, kIconSize) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

// The refresh symbol: an open circle with an arrowhead at its end.
QIcon refreshIcon(const QWidget& widget) {
  QPixmap pixmap = iconCanvas(widget);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor color = widget.palette().color(QPalette::ButtonText);
  painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
  const QRectF circle(3, 3, 10, 10);
  // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The arc runs
  // from 60 to 340 degrees and leaves an 80 degree gap. Its 60 degree end lies near (10.5, 3.7),
  // inside the triangle drawn next, so moving one means moving the other.
  painter.drawArc(circle, 60 * 16, 280 * 16);
  QPainterPath head;
  head.moveTo(9.5, 1.0);
  head.lineTo(14.0, 3.2);
  head.lineTo(10.0, 6.4);
  head.closeSubpath();
  painter.fillPath(head, color);
  return QIcon(pixmap);
}

// A circular progress indicator of stroke 2, turned by `angle`.
QIcon spinnerIcon(const QWidget& widget, int angle) {
  QPixmap pixmap = iconCanvas(widget);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(widget.palette().color(QPalette::Link), 2, Qt::SolidLine, Qt::RoundCap));
  // The start angle is negated so that a growing `angle` turns the arc clockwise; the 270 degree
  // span leaves a quarter open, which makes the turning visible.
  painter.drawArc(QRectF(2, 2, 12, 12), -angle * 16, 270 * 16);
  return QIcon(pixmap);
}

QString tileText(const char* english) {
  return QCoreApplication::translate("UpdateCheckTile", english);
}

}  // namespace

UpdateCheckTile::UpdateCheckTile(Config config, QWidget* parent)
    : QWidget(parent), config_(std::move(config)) {
  setObjectName(QStringLiteral("update_check_tile"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  content_ = new QWidget(this);
  outer->addWidget(content_);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(config_.margins);
  column->setSpacing(8);
  column->setAlignment(Qt::AlignTop);

  title_ = new QLabel(content_);
  QFont titleFont = title_->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
  titleFont.setWeight(QFont::Medium);
  title_->setFont(titleFont);
  column->addWidget(title_, 0, Qt::AlignLeft);

  switch_ = new QCheckBox(content_);
  switch_->setObjectName(QStringLiteral("update_auto_check"));
  column->addWidget(switch_, 0, Qt::AlignLeft);
  // clicked is emitted for user action but not for setChecked(), so render() can set the box
  // without queueing another change.
  connect(switch_, &QCheckBox::clicked, this, [this](bool checked) { toggleAutoCheck(checked); });

  button_ = new QPushButton(content_);
  button_->setObjectName(QStringLiteral("update_check_now"));
  button_->setIconSize(QSize(kIconSize, kIconSize));
  column->addWidget(button_, 0, Qt::AlignLeft);
  connect(button_, &QPushButton::clicked, this, [this] { checkNow(); });

  statusLabel_ = new QLabel(content_);
  statusLabel_->setObjectName(QStringLiteral("update_status"));
  statusLabel_->setTextFormat(Qt::PlainText);  // texts from the network are never markup
  statusLabel_->setWordWrap(true);
  QFont small = statusLabel_->font();
  small.setPointSizeF(small.pointSizeF() * 0.9);
  statusLabel_->setFont(small);
  column->addWidget(statusLabel_);

  // Nothing downloaded is ever run: the user installs the verified archive.
  readyFileLabel_ = new QLabel(content_);
  readyFileLabel_->setObjectName(QStringLiteral("update_ready_file"));
  readyFileLabel_->setTextFormat(Qt::PlainText);
  readyFileLabel_->setWordWrap(true);
  readyFileLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  readyFileLabel_->setFont(small);
  column->addWidget(readyFileLabel_);
  openFolder_ = new QPushButton(content_);
  openFolder_->setObjectName(QStringLiteral("update_open_folder"));
  openFolder_->setFlat(true);
  column->addWidget(openFolder_, 0, Qt::AlignLeft);
  connect(openFolder_, &QPushButton::clicked, this, [this] {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(readyFile.value()).absolutePath()));
  });
  install_ = new QPushButton(content_);
  install_->setObjectName(QStringLiteral("update_install"));
  column->addWidget(install_, 0, Qt::AlignLeft);
  connect(install_, &QPushButton::clicked, this, [this] { install(); });

  spinner_ = new QTimer(this);
  // With the 30 degree step of advanceSpinner(), a full turn takes 12 ticks, about 720 ms.
  spinner_->setInterval(60);
  connect(spinner_, &QTimer::timeout, this, &UpdateCheckTile::advanceSpinner);

  for (QUntypedBindable property : {QUntypedBindable(&status), QUntypedBindable(&busy),
                                    QUntypedBindable(&autoCheck), QUntypedBindable(&readyFile)}) {
    // A QPropertyNotifier unregisters its callback when destroyed, so each is kept in notifiers_
    // for the tile's lifetime. Adding one does not call it, hence the explicit render() that ends
    // the constructor. By this point every widget that render() touches exists.
    notifiers_.push_back(property.addNotifier([this] { render(); }));
  }
  notifiers_.push_back(AppUpdater::instanceNotifier().addNotifier([this] { onInstanceChanged(); }));
  onInstanceChanged();
  loadAutoCheck();
  retranslate();
  render();
}

// Texts given in the config win over the translations and so stay the same when the language
// changes. The status line is rebuilt from the stored event or failure, since its finished text
// cannot be translated again.
void UpdateCheckTile::retranslate() {
  title_->setText(config_.title.value_or(tileText("App updates")));
  switch_->setText(config_.switchLabel.value_or(tileText("Check automatically")));
  button_->setText(config_.checkLabel.value_or(tileText("Check for updates")));
  openFolder_->setText(tileText("Open folder"));
  install_->setText(tileText("Install…"));
  showStatus();
}

void UpdateCheckTile::showStatus() {
  // A failed request outranks the last event until the next event other than progress clears
  // failure_ in onEvent().
  if (failure_) {
    status = tileText("Error: %1").arg(*failure_);
    return;
  }
  if (!lastEvent_) return;
  struct Text {
    QString operator()(const CheckStarted&) const { return tileText("Checking\u2026"); }
    QString operator()(const NoUpdateAvailable& e) const {
      return tileText("The current version is installed (%1)").arg(e.currentVersion);
    }
    QString operator()(const UpdateAvailable& e) const {
      return tileText("A new version is available: %1").arg(e.version);
    }
    // Needed for the visitor to cover every alternative; onEvent() does not store progress in
    // lastEvent_, and an empty text would leave the status as it is.
    QString operator()(const UpdateDownloadProgress&) const { return {}; }
    QString operator()(const UpdateReadyToInstall& e) const {
      return tileText("Version %1 is ready to install").arg(e.version);
    }
    QString operator()(const UpdateError& e) const { return tileText("Error: %1").arg(e.message); }
  };
  const QString text = std::visit(Text{}, *lastEvent_);
  if (!text.isEmpty()) status = text;
}

UpdateCheckTile::~UpdateCheckTile() {
  // Dropping the notifiers first keeps property and instance changes from calling back into a tile
  // that is being torn down. attached_ shares ownership, so the updater still exists for cancel().
  notifiers_.clear();
  if (attached_ && subscription_ != 0) attached_->cancel(subscription_);
}

void UpdateCheckTile::onInstanceChanged() {
  const auto current = AppUpdater::instance();
  // Returning early for the same updater avoids a second subscription, which would deliver each
  // event twice.
  if (current == attached_) return;
  if (attached_ && subscription_ != 0) attached_->cancel(subscription_);
  // Zero stands for no subscription, here and in the destructor.
  subscription_ = 0;
  attached_ = current;
  if (attached_) {
    // What the updater heard before this tile was made (the check at start,
    // one asked for from the menu, an update downloaded meanwhile) is shown
    // as if the tile had heard it itself.
    if (const auto ready = attached_->readyUpdate.value()) onEvent(*ready);
    // Replayed after the ready update so that the latest event decides the status line and busy
    // state, while the ready file stays on show. If both are the same event, applying it twice
    // gives the same state.
    if (const auto last = attached_->lastEvent.value()) onEvent(*last);
    // Comes after the replay, because a replayed event such as NoUpdateAvailable sets busy to
    // false.
    if (attached_->checking.value()) busy = true;
    // No error handler: an event that does not decode is reported and ignored.
    subscription_ = attached_->listen([this](const AppUpdaterEvent& event) { onEvent(event); });
  }
  // attached_ is not a property, so the block's visibility would not follow it without this call.
  render();
}

QCoro::Task<void> UpdateCheckTile::loadAutoCheck() {
  QPointer<UpdateCheckTile> self(this);
  std::optional<bool> saved;
  if (const auto preferences = App::tryGet<SharedPreferencesService>();
      preferences && preferences->initialized()) {
    saved = preferences->getBool(AppUpdater::kAutoCheckKey);
  }
  // With no saved choice, or no initialized preferences, automatic checking counts as on.
  if (UpdateCheckTile* tile = self.data(); tile != nullptr) tile->autoCheck = saved.value_or(true);
  co_return;
}

void UpdateCheckTile::onEvent(const AppUpdaterEvent& event) {
  struct Apply {
    UpdateCheckTile& tile;
    void operator()(const CheckStarted&) const { tile.busy = true; }
    void operator()(const NoUpdateAvailable&) const { tile.busy = false; }
    void operator()(const UpdateAvailable&) const { tile.busy = false; }
    void operator()(const UpdateDownloadProgress&) const { tile.busy = true; }
    void operator()(const UpdateReadyToInstall& e) const {
      tile.busy = false;
      tile.readyVersion_ = e.version;
      // As the updater took it from the bytes it verified: the file is not
      // read here, so whatever took its place since cannot vouch for itself.
      tile.readyDigest_ = e.sha256;
      // Assigned last: a changed path runs render() at once, and that reads the version and digest
      // through readyUpdate(). Set earlier, the path would be judged with the previous update's
      // digest.
      tile.readyFile = e.filePath;
    }
    void operator()(const UpdateError&) const { tile.busy = false; }
  };
  std::visit(Apply{*this}, event);
  // Progress keeps the line of the event before it.
  if (!std::holds_alternative<UpdateDownloadProgress>(event)) {
    lastEvent_ = event;
    failure_ = std::nullopt;
  }
  showStatus();
  // The same file announced again, with or without its digest, changes only
  // what "Install…" offers.
  if (std::holds_alternative<UpdateReadyToInstall>(event)) render();
}

// Starts a check and marks the tile busy at once, without waiting for CheckStarted. The local
// `updater` keeps the object alive across the await, and the failure is held in a local because
// the tile may be gone when the coroutine resumes.
QCoro::Task<void> UpdateCheckTile::checkNow() {
  const auto updater = AppUpdater::instance();
  if (!updater) co_return;
  QPointer<UpdateCheckTile> self(this);
  busy = true;
  std::optional<QString> failure;
  try {
    auto request = updater->checkForUpdates();
    co_await std::move(request);
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  // On success the events end the busy state.
  UpdateCheckTile* tile = self.data();
  if (failure && tile != nullptr) {
    tile->busy = false;
    tile->failure_ = failure;
    tile->showStatus();
  }
}

// Queues the change and starts the worker loop only if none is running. Quick clicks on, off, on
// are thus carried out in that order, and the last click is also the last one written.
void UpdateCheckTile::toggleAutoCheck(bool value) {
  pendingChanges_.push_back(value);
  if (!applying_) applyPendingChanges();
}

// Each change is applied after the one before it has finished, whatever its outcome.
QCoro::Task<void> UpdateCheckTile::applyPendingChanges() {
  QPointer<UpdateCheckTile> self(this);
  applying_ = true;
  // `self` is read again after each await, so the loop ends if the tile was destroyed meanwhile.
  // No await lies between finding the queue empty and clearing applying_, so a click cannot be
  // left waiting without a loop.
  for (UpdateCheckTile* tile = this; tile != nullptr; tile = self.data()) {
    if (tile->pendingChanges_.empty()) {
      tile->applying_ = false;
      break;
    }
    const bool value = tile->pendingChanges_.front();
    tile->pendingChanges_.pop_front();
    auto step = tile->applyAutoCheck(value);
    co_await std::move(step);
  }
}

// Moves the switch first, then saves the choice, then tells the updater. If saving throws, the
// updater is not told and the switch keeps its new position. Exceptions derived from
// std::exception stop here, which lets applyPendingChanges() go on to the next value.
QCoro::Task<void> UpdateCheckTile::applyAutoCheck(bool value) {
  QPointer<UpdateCheckTile> self(this);
  autoCheck = value;
  try {
    const auto preferences = App::tryGet<SharedPreferencesService>();
    // Without initialized preferences the change affects only this tile: it is neither saved nor
    // passed to the updater.
    if (!self || !preferences || !preferences->initialized()) co_return;
    auto write = preferences->setBool(AppUpdater::kAutoCheckKey, value);
    co_await std::move(write);
    if (const auto updater = AppUpdater::instance()) {
      auto apply = updater->setAutomaticChecks(value);
      co_await std::move(apply);
    }
  } catch (const std::exception& error) {
    // Not shown to the user; kept for whoever reads the log.
    devlog::warning("Automatic update checks could not be switched", "UpdateCheckTile",
                    error.what());
  }
}

// Derives the widgets' state from the current fields and properties, so it can be called at any
// time and repeatedly once the constructor has made the widgets.
void UpdateCheckTile::render() {
  const bool shown = attached_ != nullptr;
  content_->setVisible(shown);
  const bool checked = autoCheck.value().value_or(true);
  if (switch_->isChecked() != checked) switch_->setChecked(checked);
  button_->setEnabled(!busy.value());
  if (busy.value()) {
    // Starting a running QTimer restarts its interval, so frequent renders would hold the spinner
    // back without this test.
    if (!spinner_->isActive()) spinner_->start();
    button_->setIcon(spinnerIcon(*this, spinnerAngle_));
  } else {
    spinner_->stop();
    button_->setIcon(refreshIcon(*this));
  }
  statusLabel_->setText(status.value());
  statusLabel_->setVisible(!status.value().isEmpty());
  readyFileLabel_->setText(QDir::toNativeSeparators(readyFile.value()));
  readyFileLabel_->setVisible(!readyFile.value().isEmpty());
  openFolder_->setVisible(!readyFile.value().isEmpty());
  install_->setVisible(installOffered(readyUpdate()));
  QPalette palette = statusLabel_->palette();
  // Taken from the tile's palette, not the label's: the label's colour was set here on an earlier
  // render and would not follow a theme change.
  QColor muted = this->palette().color(QPalette::WindowText);
  muted.setAlphaF(0.7f);
  palette.setColor(QPalette::WindowText, muted);
  statusLabel_->setPalette(palette);
  readyFileLabel_->setPalette(palette);
  // A flat button has no fill of its own: its text takes the tile's text
  // colour, never the filled buttons' (white on the light theme's surface).
  openFolder_->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                     " text-decoration: underline; padding: 2px 0; }"
                     "QPushButton:focus { border: 2px solid %2; border-radius: 4px; }")
          .arg(this->palette().color(QPalette::WindowText).name(),
               this->palette().color(QPalette::Link).name()));
}

void UpdateCheckTile::setInstallHandOff(InstallHandOff handOff) {
  // The qualification matters: an unqualified call would find this member and recurse. The
  // hand-off is shared by the whole process, not kept per tile.
  tessel::setInstallHandOff(std::move(handOff));
}

void UpdateCheckTile::setInstallConfirmation(InstallConfirmation confirmation) {
  tessel::setInstallConfirmation(std::move(confirmation));
}

UpdateReadyToInstall UpdateCheckTile::readyUpdate() const {
  return UpdateReadyToInstall{readyVersion_, readyFile.value(), readyDigest_};
}

void UpdateCheckTile::install() {
  // A copy, because the question runs its own event loop: a new event may replace the ready
  // update, or the tile may be destroyed, before the call returns. The message below then still
  // names the file that was asked about.
  const UpdateReadyToInstall ready = readyUpdate();
  QPointer<UpdateCheckTile> self(this);
  const InstallResult result = installVerifiedUpdate(this, ready);
  if (!self) return;
  const QString said = installResultText(result, ready.filePath);
  // Results with nothing to say, such as a declined question, leave the status line alone. The
  // text goes straight into `status`, so the next showStatus() with an event or failure to show
  // replaces it.
  if (!said.isEmpty()) status = said;
}

void UpdateCheckTile::advanceSpinner() {
  // Wraps at a full turn: 330 + 30 gives 0. Only the icon is replaced, which spares a full
  // render() on each tick.
  spinnerAngle_ = (spinnerAngle_ + 30) % 360;
  button_->setIcon(spinnerIcon(*this, spinnerAngle_));
}

void UpdateCheckTile::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The icons are pixmaps painted in palette colours and the folder button's colours are written
  // into its style sheet, so neither follows a new palette until it is made again.
  if (event->type() == QEvent::PaletteChange) render();
  if (event->type() == QEvent::LanguageChange) retranslate();
}

}  // namespace velmora::tessel
