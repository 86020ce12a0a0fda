/*
 * Builds the side panel from the document and signing state: an invitation while nothing is open,
 * otherwise a row for each listed signature with its mark, status, deadline and actions. A change
 * to a watched value, the language or the palette leads to rebuild(), which empties the layout and
 * fills it again, so no label is ever updated in place. The buttons hand their work to the
 * document and extension services or open a dialog, and what comes of it returns to the panel
 * through the state.
 */
#include "document/document_info.hpp"

#include "document/document_service.hpp"
#include "document/drop_target_view.hpp"
#include "document/signature_details_dialog.hpp"
#include "document/signature_texts.hpp"
#include "shared/icons.hpp"
#include "signing/extension_service.hpp"
#include "state/document_state.hpp"
#include "state/signing_state.hpp"
#include "tessel_ui_theme/theme/app_theme_factory.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace velmora::direzezoz {
namespace {

// A fixed translation context, so that the free function signatureRowText() and the class find
// their texts under the same name. Text without a translation comes back in English.
QString infoText(const char* english) {
  return QCoreApplication::translate("DocumentInfo", english);
}

// Empties a layout with everything nested in it. takeAt() hands over the item and returns null
// once none is left, which ends the loop. A widget item does not own its widget, so the widget is
// deleted separately, and later, as its click may have led here. A nested layout is its own item:
// it must be emptied before the pointer destroys it at the end of the pass.
void clear(QLayout* layout) {
  while (std::unique_ptr<QLayoutItem> item{layout->takeAt(0)}) {
    if (QWidget* widget = item->widget()) {
      widget->setParent(nullptr);  // gone from the view now, deleted once idle
      widget->deleteLater();
    }
    if (QLayout* inner = item->layout()) clear(inner);
  }
}

}  // namespace

// The date is converted to local time before it is written: without a name, 09:05 UTC on 3 March
// 2025 reads "Unknown signer — 03.03.2025 12:05" in a zone three hours ahead. Without a date the
// name stands alone.
QString signatureRowText(const SignatureInfo& signature) {
  QString text = signature.signerName.value_or(infoText("Unknown signer"));
  if (signature.signedDate) {
    text += QStringLiteral(" \u2014 ") +
            signature.signedDate->toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
  }
  return text;
}

DocumentInfo::DocumentInfo(QWidget* parent)
    : QWidget(parent), layout_(new QVBoxLayout(this)), reactive_(this, [this] { rebuild(); }) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  layout_->setAlignment(Qt::AlignTop);
  reactive_.watch(documentState().hasDocument, documentState().documentSignatures,
                  signingState().extending, signingState().extensionNotice);
  // Needs the layout, which the initializer list has already made.
  reactive_.rebuild();
}

void DocumentInfo::rebuild() {
  clear(layout_);
  const auto& theme = tessel::AppTheme::current();
  if (!documentState().hasDocument.value()) {
    auto* invitation = new QLabel(infoText("Load a document for signing in the field on the left"));
    invitation->setObjectName(QStringLiteral("documentInfoText"));
    invitation->setWordWrap(true);
    invitation->setFont(theme.typography.bodyLarge.font);
    layout_->addWidget(invitation);
    return;
  }
  const auto& signatures = documentState().documentSignatures.value();
  // Signatures not known and a document without any look the same here: the panel stays blank.
  if (!signatures || signatures->isEmpty()) return;
  auto* title = new QLabel(infoText("Document signed:"));
  title->setObjectName(QStringLiteral("documentInfoText"));
  title->setFont(theme.typography.titleMedium.font);
  layout_->addWidget(title);
  layout_->addSpacing(10);
  const bool extending = signingState().extending.value();
  // What adding long-term proof is doing or came to, above the rows it changed.
  if (extending || signingState().extensionNotice.value()) {
    // The running text wins over a notice left from before. The notice is dereferenced only when
    // nothing is running, and then the condition above has found it set.
    auto* notice = new QLabel(extending ? infoText("Adding long-term proof…")
                                        : *signingState().extensionNotice.value());
    notice->setObjectName(QStringLiteral("extensionNotice"));
    notice->setTextFormat(Qt::PlainText);
    notice->setWordWrap(true);
    notice->setFont(theme.typography.bodyMedium.font);
    if (!extending && signingState().extensionFailed.value()) {
      notice->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.errorText.name()));
    }
    layout_->addWidget(notice);
    layout_->addSpacing(6);
  }
  // Taken once, so that all rows are judged against the same moment.
  const QDateTime now = QDateTime::currentDateTime();
  for (const SignatureInfo& signature : *signatures) {
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    // The seal only for a signature that holds up here (intact, anchored, no
    // change after it that it does not permit); any other gets the warning
    // mark, whatever name it carries, and says why in words.
    const bool trusted = signature.trusted();
    // Only these two statuses count as failed and get the error colour. Any other signature that
    // is not trusted has the same warning mark in the muted colour.
    const bool failed = signature.status == validation::SignatureStatus::broken ||
                        signature.status == validation::SignatureStatus::changedAfterSigning;
    const QColor markColor = failed ? theme.colors.errorText : theme.colors.onSurfaceVariant;
    auto* seal = new QLabel;
    seal->setPixmap(trusted
                        ? drawIcon(IconKind::verified, 16, primaryOnSurface(), devicePixelRatioF())
                        : drawIcon(IconKind::errorOutline, 16, markColor, devicePixelRatioF()));
    seal->setToolTip(statusWords(signature.status));
    seal->setAlignment(Qt::AlignTop);
    auto* details = new QVBoxLayout;
    details->setSpacing(2);
    // The name comes from the file: shown as text, never as markup.
    auto* text = new QLabel(signatureRowText(signature));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setObjectName(QStringLiteral("documentInfoText"));
    text->setFont(theme.typography.bodyLarge.font);
    details->addWidget(text);
    auto* status = new QLabel(statusWords(signature.status) + QStringLiteral(" \u00B7 ") +
                              levelWords(signature.level));
    status->setTextFormat(Qt::PlainText);
    status->setWordWrap(true);
    status->setObjectName(QStringLiteral("signatureStatus"));
    status->setFont(theme.typography.bodyMedium.font);
    if (!trusted) {
      status->setStyleSheet(QStringLiteral("color: %1;").arg(markColor.name()));
    }
    details->addWidget(status);
    // When the archive's proof is about to run out, or has, the row says so:
    // renewing is the signer's job, and the date is the deadline.
    const bool due = renewalDue(signature, now);
    // Only an archive-level signature with a known expiry gets this line. On 10 June, a stamp
    // ending on 20 June that is due reads "expires on", one that ended on 1 June and is not due
    // reads "expired on", and one ending next year that is not due yet shows nothing.
    if (signature.level == validation::PadesLevel::bLTA && signature.timestampExpiry &&
        (due || *signature.timestampExpiry <= now)) {
      // The local day may differ from the UTC one: 22:30 UTC on 31 May is shown as 01.06 three
      // hours ahead.
      const QString day =
          signature.timestampExpiry->toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
      auto* expiry = new QLabel(
          due ? infoText("The last timestamp's certificate expires on %1: renew it before then.")
                    .arg(day)
              : infoText("The last timestamp's certificate expired on %1: its long-term proof "
                         "can no longer be renewed.")
                    .arg(day));
      expiry->setObjectName(QStringLiteral("timestampExpiry"));
      expiry->setTextFormat(Qt::PlainText);
      expiry->setWordWrap(true);
      expiry->setFont(theme.typography.bodyMedium.font);
      if (!due)
        expiry->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.errorText.name()));
      details->addWidget(expiry);
    }
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    // Links in the theme's primary colour: flat buttons take the style's
    // button text colour, unreadable on this panel.
    const QString linkStyle =
        QStringLiteral(
            "QPushButton { color: %1; border: none; padding: 0; text-align: left; "
            "text-decoration: underline; background: transparent; }"
            "QPushButton:focus { border: 2px solid %1; border-radius: 4px; }")
            .arg(primaryOnSurface().name());
    auto* more = new QPushButton(infoText("Details"));
    more->setObjectName(QStringLiteral("signatureDetailsButton"));
    more->setFlat(true);
    more->setStyleSheet(linkStyle);
    more->setCursor(Qt::PointingHandCursor);
    // Every row has a button with this same label, so the spoken name adds the signer to tell them
    // apart.
    more->setAccessibleName(infoText("Details") + QStringLiteral(": ") + text->text());
    // Status words with the row: a screen reader hears whether it holds up.
    more->setAccessibleDescription(status->text());
    // The signature is captured by copy, because the list the loop refers to can be replaced while
    // the button is still there. The file's size is read at the click and is 0 when no bytes are
    // held.
    connect(more, &QPushButton::clicked, this, [this, signature] {
      const auto bytes = documentState().fileBytes.value();
      auto* dialog = new SignatureDetailsDialog(signature, bytes ? bytes->size() : 0, window());
      dialog->setAttribute(Qt::WA_DeleteOnClose);
      dialog->open();
    });
    actions->addWidget(more);
    // Without a report showSignedVersion() returns at once, so the button would do nothing.
    if (signature.status == validation::SignatureStatus::changedAfterSigning && signature.report) {
      auto* earlier = new QPushButton(infoText("Show the signed version"));
      earlier->setObjectName(QStringLiteral("showSignedVersion"));
      earlier->setFlat(true);
      earlier->setStyleSheet(linkStyle);
      earlier->setCursor(Qt::PointingHandCursor);
      connect(earlier, &QPushButton::clicked, this, [signature] { showSignedVersion(signature); });
      actions->addWidget(earlier);
    }
    // Raising a signature needs no token: offered wherever it can help.
    const bool extend = canAddLongTermProof(signature);
    // Adding proof goes before renewing: when both apply, the button reads "Add long-term proof"
    // and passes renew as false. Only a signature that is due and cannot be extended gets "Renew
    // timestamp", with renew true.
    if (extend || due) {
      auto* raise =
          new QPushButton(extend ? infoText("Add long-term proof") : infoText("Renew timestamp"));
      raise->setObjectName(extend ? QStringLiteral("addLongTermProof")
                                  : QStringLiteral("renewTimestamp"));
      raise->setFlat(true);
      raise->setStyleSheet(linkStyle);
      raise->setCursor(Qt::PointingHandCursor);
      // Disabled during a run, so that no second one starts from here; the rebuild when extending
      // changes enables it again.
      raise->setEnabled(!extending);
      raise->setAccessibleName(raise->text() + QStringLiteral(": ") + text->text());
      connect(raise, &QPushButton::clicked, this,
              [renew = !extend] { (void)addLongTermProof(renew); });
      actions->addWidget(raise);
    }
    actions->addStretch(1);
    details->addLayout(actions);
    row->addWidget(seal, 0, Qt::AlignTop);
    row->addLayout(details, 1);
    layout_->addLayout(row);
    layout_->addSpacing(6);
  }
}

QStringList DocumentInfo::texts() const {
  QStringList out;
  // The search goes by object name, which the invitation, the title and the signer lines share.
  // Status, expiry and notice labels have other names and are left out, so a new label must take
  // this name to be listed.
  for (const QLabel* label : findChildren<QLabel*>(QStringLiteral("documentInfoText"))) {
    out.append(label->text());
  }
  return out;
}

void DocumentInfo::changeEvent(QEvent* event) {
  // Translated words and theme colours are fixed in the labels, style sheets and pixmaps when they
  // are made, so either change needs a new build.
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) {
    reactive_.schedule();
  }
  QWidget::changeEvent(event);
}

}  // namespace velmora::direzezoz
