/*
 * Stacks the token section, the two notices and the settings button in a fixed-width column and
 * forwards its getters to whichever section holds the answer, so each call reads that section's
 * present state. Only the settings tooltip is worded here, at construction and again on a language
 * change.
 */
#include "views/side_panel/signatures_panel.hpp"

#include "services/panel_text.hpp"
#include "views/batch/batch_notice.hpp"
#include "views/document/document_info.hpp"
#include "views/settings/settings_button.hpp"
#include "views/signing/after_signing_notice.hpp"
#include "views/token/token_section.hpp"

#include <QEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora::direzezoz {

SignaturesPanel::SignaturesPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("sidePanel"));
  setFixedWidth(kWidth);
  setAttribute(Qt::WA_StyledBackground);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(0);
  // The open document's signatures sit under the token's cards.
  token_ = new TokenSection([] { return new DocumentInfo; });
  // The only stretch in the column: the token section takes the spare height and pushes the rest
  // to the bottom.
  column->addWidget(token_, 1);
  afterSigning_ = new AfterSigningNotice;
  column->addWidget(afterSigning_);
  batch_ = new BatchNotice;
  column->addWidget(batch_);
  column->addSpacing(16);
  settings_ = new SettingsButton;
  column->addWidget(settings_, 0, Qt::AlignRight);
  retranslate();
}

QString SignaturesPanel::sectionName() const { return token_->sectionName(); }
QString SignaturesPanel::errorText() const { return token_->errorText(); }
QString SignaturesPanel::serviceStatusLine() const { return token_->serviceStatusLine(); }
QList<CertificateCard*> SignaturesPanel::cards() const { return token_->cards(); }
// Null while no notice is on show, so check before use.
SuccessSnackbar* SignaturesPanel::successNotice() const { return afterSigning_->successNotice(); }
SuccessSnackbar* SignaturesPanel::batchNotice() const { return batch_->notice(); }
QPushButton* SignaturesPanel::batchDetailsButton() const { return batch_->detailsButton(); }
QWidget* SignaturesPanel::newDocumentButton() const { return afterSigning_->newDocumentButton(); }

void SignaturesPanel::retranslate() { settings_->setToolTip(panelText("Settings")); }

void SignaturesPanel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

}  // namespace velmora::direzezoz
