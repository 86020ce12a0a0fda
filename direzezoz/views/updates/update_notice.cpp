/*
 * Shows a one-line bar while the registered updater has an installable update, and starts the
 * install from its button. follow() subscribes to the current updater, and render() works out
 * visibility and texts from that updater's readyUpdate. Construction, a change of updater, a new
 * ready update, a language change and a finished install all end in render(), so the texts are set
 * nowhere else.
 */
#include "views/updates/update_notice.hpp"

#include "tessel_ui_theme/theme/app_theme_factory.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace velmora::direzezoz {
namespace {

QString noticeText(const char* english) {
  return QCoreApplication::translate("UpdateNotice", english);
}

// The update on offer: reported ready, with a package and a digest.
std::optional<tessel::UpdateReadyToInstall> offered(
    const std::shared_ptr<tessel::AppUpdater>& updater) {
  if (!updater) return std::nullopt;
  const auto ready = updater->readyUpdate.value();
  if (!ready || !tessel::installOffered(*ready)) return std::nullopt;
  return ready;
}

}  // namespace

UpdateNotice::UpdateNotice(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("updateNotice"));
  setAttribute(Qt::WA_StyledBackground);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 6, 12, 6);
  row->setSpacing(12);
  text_ = new QLabel;
  text_->setObjectName(QStringLiteral("updateNoticeText"));
  text_->setTextFormat(Qt::PlainText);  // the version comes from the feed
  text_->setWordWrap(true);
  install_ = new QPushButton;
  install_->setObjectName(QStringLiteral("updateNoticeInstall"));
  install_->setFocusPolicy(Qt::StrongFocus);
  install_->setCursor(Qt::PointingHandCursor);
  connect(install_, &QPushButton::clicked, this, [this] { install(); });
  row->addWidget(text_, 1);
  row->addWidget(install_);
  const auto& colors = tessel::AppTheme::current().colors;
  setStyleSheet(QStringLiteral("QWidget#updateNotice { background: %1; border-bottom: 1px solid "
                               "palette(mid); }")
                    .arg(colors.surface.name()));
  // The notifiers live in members because a QPropertyNotifier unsubscribes when it is destroyed.
  // Adding one does not run its callback, hence the direct follow() below for the updater already
  // registered.
  instanceWatch_ = tessel::AppUpdater::instanceNotifier().addNotifier([this] { follow(); });
  follow();
}

void UpdateNotice::follow() {
  updater_ = tessel::AppUpdater::instance();
  // The assignment ends the subscription to the previous updater; with no updater, the empty
  // notifier just drops it.
  readyWatch_ =
      updater_ ? updater_->readyUpdate.addNotifier([this] { render(); }) : QPropertyNotifier();
  render();
}

void UpdateNotice::render() {
  const auto ready = offered(updater_);
  setVisible(ready.has_value());
  if (!ready) return;
  // A result is about the update it was for; a newer one starts afresh.
  if (resultFor_ != ready->filePath) result_.reset();
  const QString line = noticeText("Version %1 is ready").arg(ready->version);
  const QString said = result_ ? tessel::installResultText(*result_, ready->filePath) : QString();
  text_->setText(said.isEmpty() ? line : line + QStringLiteral(". ") + said);
  install_->setText(noticeText("Install…"));
  install_->setAccessibleName(noticeText("Install version %1").arg(ready->version));
  setAccessibleName(line);
}

void UpdateNotice::install() {
  const auto ready = offered(updater_);
  if (!ready) return;
  // The widget may be destroyed while the install call runs; the pointer then reads null and no
  // member is touched.
  QPointer<UpdateNotice> self(this);
  const tessel::InstallResult result = tessel::installVerifiedUpdate(this, *ready);
  if (!self) return;
  // Both fields must be set before render(), which drops a result whose file is not the one on
  // offer.
  result_ = result;
  resultFor_ = ready->filePath;
  render();
}

void UpdateNotice::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) render();
  QWidget::changeEvent(event);
}

}  // namespace velmora::direzezoz
