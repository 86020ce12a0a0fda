#include "views/signing/after_signing_notice.hpp"
#include "services/document_session.hpp"

#include "services/batch_service.hpp"
#include "services/panel_text.hpp"
#include "services/signing_service.hpp"
#include "state/batch_state.hpp"
#include "state/document_state.hpp"
#include "state/signing_state.hpp"
#include "tessel_ui/buttons/button_main.hpp"
#include "views/shared/success_snackbar.hpp"

#include <QEvent>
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
                  signingState().isSigning, batchState().batchActive);
  retranslate();
  reactive_.rebuild();
}

void AfterSigningNotice::retranslate() {
  static_cast<tessel::ButtonMain*>(newDocument_)->setLabel(panelText("New document"));
}

void AfterSigningNotice::rebuild() {
  if (success_ != nullptr) {
    layout_->removeWidget(success_);
    success_->deleteLater();
    success_ = nullptr;
  }
  layout_->removeWidget(newDocument_);
  newDocument_->hide();
  if (documentState().documentLoadingState.value() != LoadingState::loaded) return;
  if (signingState().showSuccessSnackbar.value()) {
    success_ = new SuccessSnackbar([] { dismissSavedNotice(); });
    layout_->addWidget(success_);
  }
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
