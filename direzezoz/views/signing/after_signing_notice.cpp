#include "views/signing/after_signing_notice.hpp"
#include "services/document_session.hpp"

#include "services/batch_service.hpp"
#include "services/panel_text.hpp"
#include "services/signing_service.hpp"
#include "state/batch_state.hpp"
#include "state/document_state.hpp"
#include "state/signing_state.hpp"
#include "tessel_ui/buttons/button_main.hpp"
#include "validation/validation_report.hpp"
#include "views/shared/success_snackbar.hpp"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QUrl>
#include <QVBoxLayout>

namespace velmora::direzezoz {
AfterSigningNotice::AfterSigningNotice(QWidget* parent)
    : QWidget(parent), reactive_(this, [this] { rebuild(); }) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(12);
  newDocument_ = tessel::ButtonMain::second(
      QString(), tessel::ButtonMain::PlainCallback([] {
        // The running signing saves this document's state.
        if (signingState().isSigning.value() || batchState().batchActive.value()) {
          return;
        }
        dismissSavedNotice();
        DocumentSession::close();
      }),
      210);
  newDocument_->setObjectName(QStringLiteral("newDocumentButton"));
  // Owned by this notice even while its layout does not show it.
  newDocument_->setParent(this);
  newDocument_->hide();
  reactive_.watch(documentState().documentLoadingState, signingState().showSuccessSnackbar,
                  signingState().isSigning, batchState().batchActive,
                  // The level said is the saved file's, judged again online.
                  documentState().documentSignatures, signingState().successPath);
  retranslate();
  reactive_.rebuild();
}

void AfterSigningNotice::retranslate() {
  static_cast<tessel::ButtonMain*>(newDocument_)->setLabel(panelText("New document"));
  retranslateSuccess();
}

namespace {

// The newest signature of the saved file as its list judges it: the one
// whose revision ends last.
std::optional<validation::PadesLevel> newestLevel() {
  const auto signatures = documentState().documentSignatures.value();
  if (!signatures || signatures->isEmpty()) return std::nullopt;
  const SignatureInfo* newest = nullptr;
  for (const SignatureInfo& signature : *signatures) {
    if (!signature.report) continue;
    if (newest == nullptr || signature.report->revisionEnd > newest->report->revisionEnd) {
      newest = &signature;
    }
  }
  if (newest == nullptr) return std::nullopt;
  return newest->level;
}

QString noticeText(const char* english) {
  return QCoreApplication::translate("AfterSigningNotice", english);
}

}  // namespace

void AfterSigningNotice::retranslateSuccess() {
  if (success_ == nullptr) return;
  const QString path = signingState().successPath.value().value_or(QString());
  QStringList lines;
  if (!path.isEmpty()) {
    lines.append(noticeText("Saved as %1").arg(QDir::toNativeSeparators(path)));
  }
  if (const auto level = newestLevel(); level && *level != validation::PadesLevel::none) {
    lines.append(
        noticeText("Level reached: %1").arg(QString::fromStdString(validation::levelText(*level))));
  }
  success_->setContent(noticeText("Document signed!"),
                       lines.isEmpty() ? std::nullopt : std::optional<QString>(lines.join('\n')),
                       false);
  if (path.isEmpty()) return;
  success_->setAction(noticeText("Open folder"), [folder = QFileInfo(path).absolutePath()] {
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
  });
}

void AfterSigningNotice::rebuild() {
  const bool loaded = documentState().documentLoadingState.value() == LoadingState::loaded;
  const bool shown = loaded && signingState().showSuccessSnackbar.value();
  // The notice on show is worded again, not made again: the keyboard focus
  // on its controls stays while the list is judged again.
  if (!shown && success_ != nullptr) {
    layout_->removeWidget(success_);
    success_->hide();
    success_->deleteLater();
    success_ = nullptr;
  }
  layout_->removeWidget(newDocument_);
  newDocument_->hide();
  if (!loaded) return;
  if (shown && success_ == nullptr) {
    success_ = new SuccessSnackbar([] { dismissSavedNotice(); });
    // Where the file went and what it reached are no news to miss while
    // looking away: the notice stays until it is closed.
    success_->keepUntilClosed();
    layout_->insertWidget(0, success_);
  }
  retranslateSuccess();
  layout_->addWidget(newDocument_, 0, Qt::AlignRight);
  // Not while a signing runs: its save still belongs to this document.
  newDocument_->setEnabled(!signingState().isSigning.value() && !batchState().batchActive.value());
  newDocument_->show();
}

void AfterSigningNotice::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

}  // namespace velmora::direzezoz
