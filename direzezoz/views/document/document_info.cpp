#include "views/document/document_info.hpp"

#include "services/document_session.hpp"
#include "services/signing_service.hpp"
#include "state/document_state.hpp"
#include "state/signing_state.hpp"
#include "tessel_ui_theme/theme/app_theme_factory.hpp"
#include "views/document/drop_target_view.hpp"
#include "views/document/signature_details_dialog.hpp"
#include "views/shared/icons.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::direzezoz {
namespace {

QString infoText(const char* english) {
  return QCoreApplication::translate("DocumentInfo", english);
}

// Fonts are given before a label is first polished: under the application's
// style sheet a later re-polish gives a label back its first font.
QLabel* rowLabel(const char* name, const QFont& font) {
  auto* label = new QLabel;
  label->setObjectName(QString::fromLatin1(name));
  // The names and words come from the file: shown as text, never as markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(font);
  return label;
}

// Links in the theme's primary colour: flat buttons take the style's button
// text colour, unreadable on this panel.
QPushButton* linkButton(const char* name) {
  auto* button = new QPushButton;
  button->setObjectName(QString::fromLatin1(name));
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

QString linkStyle() {
  return QStringLiteral(
             "QPushButton { color: %1; border: none; padding: 0; text-align: left; "
             "text-decoration: underline; background: transparent; }"
             "QPushButton:focus { border: 2px solid %1; border-radius: 4px; }")
      .arg(primaryOnSurface().name());
}

QString colourStyle(const QColor& colour) {
  return QStringLiteral("color: %1;").arg(colour.name());
}

// Out of the view at once (a search for it no longer finds it), deleted once
// idle: it may be the sender of the signal being handled.
template <typename Widget>
void discard(Widget*& widget) {
  if (widget == nullptr) return;
  widget->setParent(nullptr);
  widget->deleteLater();
  widget = nullptr;
}

}  // namespace

// One signature: its mark, the signer line, the status line, the deadline
// of its proof when near, and the links of what can be done from it. Made
// once per row of the model; its data rewords it in place, and a link or
// line comes and goes with what the row offers.
class SignatureRow : public QWidget {
 public:
  explicit SignatureRow(DocumentInfo* owner) : QWidget(owner->rowsHost_), owner_(owner) {
    const auto& type = tessel::AppTheme::current().typography;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    seal_ = new QLabel;
    seal_->setAlignment(Qt::AlignTop);
    details_ = new QVBoxLayout;
    details_->setSpacing(2);
    signer_ = rowLabel("documentInfoText", type.bodyLarge.font);
    details_->addWidget(signer_);
    status_ = rowLabel("signatureStatus", type.bodyMedium.font);
    details_->addWidget(status_);
    actions_ = new QHBoxLayout;
    actions_->setSpacing(8);
    more_ = linkButton("signatureDetailsButton");
    connect(more_, &QPushButton::clicked, this, [this] { openDetails(); });
    actions_->addWidget(more_);
    actions_->addStretch(1);
    details_->addLayout(actions_);
    row->addWidget(seal_, 0, Qt::AlignTop);
    row->addLayout(details_, 1);
  }

  QLabel* signerLabel() const { return signer_; }

  void fill(const QModelIndex& index) {
    const auto& theme = tessel::AppTheme::current();
    const QString signer = index.data(Qt::DisplayRole).toString();
    const QString status = index.data(SignatureListModel::statusLineRole).toString();
    // The seal only for a signature that holds up here (intact, anchored, no
    // change after it that it does not permit); any other gets the warning
    // mark, whatever name it carries, and says why in words.
    const bool trusted = index.data(SignatureListModel::trustedRole).toBool();
    const QColor markColor = index.data(SignatureListModel::brokenOrChangedRole).toBool()
                                 ? theme.colors.errorText
                                 : theme.colors.onSurfaceVariant;
    seal_->setPixmap(trusted
                         ? drawIcon(IconKind::verified, 16, primaryOnSurface(), devicePixelRatioF())
                         : drawIcon(IconKind::errorOutline, 16, markColor, devicePixelRatioF()));
    seal_->setToolTip(index.data(Qt::ToolTipRole).toString());
    signer_->setText(signer);
    status_->setText(status);
    status_->setStyleSheet(trusted ? QString() : colourStyle(markColor));
    setAccessibleName(signer);

    // When the archive's proof is about to run out, or has, the row says so:
    // renewing is the signer's job, and the date is the deadline.
    const QString expiry = index.data(SignatureListModel::expiryLineRole).toString();
    if (expiry.isEmpty()) {
      discard(expiry_);
    } else {
      if (expiry_ == nullptr) {
        expiry_ = rowLabel("timestampExpiry", theme.typography.bodyMedium.font);
        details_->insertWidget(details_->indexOf(status_) + 1, expiry_);
      }
      expiry_->setText(expiry);
      expiry_->setStyleSheet(index.data(SignatureListModel::proofExpiredRole).toBool()
                                 ? colourStyle(theme.colors.errorText)
                                 : QString());
    }

    const QString links = linkStyle();
    more_->setText(infoText("Details"));
    more_->setStyleSheet(links);
    more_->setAccessibleName(infoText("Details") + QStringLiteral(": ") + signer);
    // Status words with the row: a screen reader hears whether it holds up.
    more_->setAccessibleDescription(status);

    if (!index.data(SignatureListModel::showSignedVersionRole).toBool()) {
      discard(earlier_);
    } else {
      if (earlier_ == nullptr) {
        earlier_ = linkButton("showSignedVersion");
        connect(earlier_, &QPushButton::clicked, this, [this] {
          DocumentSession::showSignedVersion(owner_->model_->signatureAt(owner_->rowOf(this)));
        });
        actions_->insertWidget(actions_->indexOf(more_) + 1, earlier_);
      }
      earlier_->setText(infoText("Show the signed version"));
      earlier_->setStyleSheet(links);
    }

    // Raising a signature needs no token: offered wherever it can help.
    const bool extend = index.data(SignatureListModel::addLongTermProofRole).toBool();
    const bool renew = index.data(SignatureListModel::renewalDueRole).toBool();
    if (!extend && !renew) {
      discard(raise_);
    } else {
      if (raise_ == nullptr) {
        raise_ = linkButton("addLongTermProof");
        connect(raise_, &QPushButton::clicked, this, [this] { raiseProof(); });
        // After the other links, before the stretch.
        actions_->insertWidget(actions_->count() - 1, raise_);
      }
      raise_->setObjectName(extend ? QStringLiteral("addLongTermProof")
                                   : QStringLiteral("renewTimestamp"));
      raise_->setText(extend ? infoText("Add long-term proof") : infoText("Renew timestamp"));
      raise_->setStyleSheet(links);
      // One change of the document at a time: a signing under way would be
      // saved from the same bytes, and one of the two lost.
      raise_->setEnabled(!signingState().extending.value() && !signingState().isSigning.value());
      raise_->setAccessibleName(raise_->text() + QStringLiteral(": ") + signer);
    }
  }

 private:
  void openDetails() {
    const auto bytes = documentState().fileBytes.value();
    auto* dialog = new SignatureDetailsDialog(owner_->model_->signatureAt(owner_->rowOf(this)),
                                              bytes ? bytes->size() : 0, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
  }

  void raiseProof() {
    // What the row offers now decides: its data may have changed since.
    const QModelIndex index = owner_->model_->index(owner_->rowOf(this));
    if (index.data(SignatureListModel::addLongTermProofRole).toBool()) {
      (void)DocumentSession::extend();
    } else if (index.data(SignatureListModel::renewalDueRole).toBool()) {
      (void)DocumentSession::renew();
    }
  }

  DocumentInfo* owner_;
  QLabel* seal_;
  QVBoxLayout* details_;
  QLabel* signer_;
  QLabel* status_;
  QLabel* expiry_ = nullptr;
  QHBoxLayout* actions_;
  QPushButton* more_;
  QPushButton* earlier_ = nullptr;
  QPushButton* raise_ = nullptr;
};

DocumentInfo::DocumentInfo(QWidget* parent)
    : QWidget(parent),
      model_(new SignatureListModel(this)),
      reactive_(this, [this] { refresh(); }) {
  const auto& type = tessel::AppTheme::current().typography;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setAlignment(Qt::AlignTop);
  invitation_ = new QLabel;
  invitation_->setObjectName(QStringLiteral("documentInfoText"));
  invitation_->setWordWrap(true);
  invitation_->setFont(type.bodyLarge.font);
  layout->addWidget(invitation_);
  title_ = new QLabel;
  title_->setObjectName(QStringLiteral("documentInfoText"));
  title_->setFont(type.titleMedium.font);
  title_->setContentsMargins(0, 0, 0, 10);
  layout->addWidget(title_);
  // What adding long-term proof is doing or came to, above the rows it changed.
  notice_ = rowLabel("extensionNotice", type.bodyMedium.font);
  notice_->setContentsMargins(0, 0, 0, 6);
  layout->addWidget(notice_);
  rowsHost_ = new QWidget;
  rowsLayout_ = new QVBoxLayout(rowsHost_);
  rowsLayout_->setContentsMargins(0, 0, 0, 6);
  rowsLayout_->setSpacing(6);
  layout->addWidget(rowsHost_);

  connect(model_, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { insertRows(first, last); });
  connect(model_, &QAbstractItemModel::rowsRemoved, this,
          [this](const QModelIndex&, int first, int last) { removeRows(first, last); });
  connect(
      model_, &QAbstractItemModel::dataChanged, this,
      [this](const QModelIndex& from, const QModelIndex& to) { showRows(from.row(), to.row()); });
  connect(model_, &QAbstractItemModel::modelReset, this, [this] { resetRows(); });
  connect(model_, &QAbstractItemModel::layoutChanged, this, [this] { resetRows(); });
  reactive_.watch(documentState().hasDocument, documentState().pageCount, signingState().extending,
                  signingState().isSigning, signingState().extensionNotice,
                  signingState().extensionFailed);
  resetRows();
}

void DocumentInfo::refresh() {
  const auto& theme = tessel::AppTheme::current();
  const bool document = documentState().hasDocument.value();
  const bool listed = document && model_->rowCount() > 0;
  // A document without a page the engine can read: Sign stays off, and this
  // says why where the invitation stood.
  const bool pageless = document && documentState().pageCount.value() < 1;
  invitation_->setText(
      pageless ? signingText("The document has no pages: there is nowhere to put a signature.")
               : infoText("Load a document for signing in the field on the left"));
  invitation_->setStyleSheet(pageless ? colourStyle(theme.colors.errorText) : QString());
  invitation_->setVisible(!document || pageless);
  title_->setText(infoText("Document signed:"));
  title_->setVisible(listed);
  const bool extending = signingState().extending.value();
  const auto notice = signingState().extensionNotice.value();
  if (listed && (extending || notice)) {
    notice_->setText(extending ? infoText("Adding long-term proof…") : *notice);
    notice_->setStyleSheet(!extending && signingState().extensionFailed.value()
                               ? colourStyle(theme.colors.errorText)
                               : QString());
    notice_->show();
  } else {
    notice_->clear();
    notice_->hide();
  }
  rowsHost_->setVisible(listed);
  // Whether raising is possible, and the colours, are the panel's, not the rows'.
  showRows(0, model_->rowCount() - 1);
}

void DocumentInfo::insertRows(int first, int last) {
  for (int row = first; row <= last; ++row) {
    auto* widget = new SignatureRow(this);
    rowsLayout_->insertWidget(row, widget);
    // Reading order is the order of the parent's children too (screen
    // readers, searches by name): the new row goes before the one below it.
    if (SignatureRow* below = rowAt(row + 1)) widget->stackUnder(below);
    widget->fill(model_->index(row));
  }
  reactive_.schedule();
}

void DocumentInfo::removeRows(int first, int last) {
  for (int row = last; row >= first; --row) {
    SignatureRow* widget = rowAt(row);
    rowsLayout_->removeWidget(widget);
    discard(widget);
  }
  reactive_.schedule();
}

void DocumentInfo::resetRows() {
  if (const int count = rowsLayout_->count(); count > 0) removeRows(0, count - 1);
  if (const int count = model_->rowCount(); count > 0) insertRows(0, count - 1);
  reactive_.rebuild();
}

void DocumentInfo::showRows(int first, int last) {
  for (int row = first; row <= last; ++row) {
    if (SignatureRow* widget = rowAt(row)) widget->fill(model_->index(row));
  }
}

SignatureRow* DocumentInfo::rowAt(int row) const {
  QLayoutItem* item = row >= 0 && row < rowsLayout_->count() ? rowsLayout_->itemAt(row) : nullptr;
  return item != nullptr ? static_cast<SignatureRow*>(item->widget()) : nullptr;
}

int DocumentInfo::rowOf(const SignatureRow* row) const { return rowsLayout_->indexOf(row); }

QList<QWidget*> DocumentInfo::rows() const {
  QList<QWidget*> out;
  for (int row = 0; row < rowsLayout_->count(); ++row) out.append(rowAt(row));
  return out;
}

QStringList DocumentInfo::texts() const {
  QStringList out;
  for (const QLabel* label : {invitation_, title_}) {
    if (label->isVisibleTo(this)) out.append(label->text());
  }
  if (rowsHost_->isVisibleTo(this)) {
    for (int row = 0; row < rowsLayout_->count(); ++row)
      out.append(rowAt(row)->signerLabel()->text());
  }
  return out;
}

void DocumentInfo::changeEvent(QEvent* event) {
  // The rows' words follow the model; the panel's own, and every colour, here.
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) {
    reactive_.schedule();
  }
  QWidget::changeEvent(event);
}

}  // namespace velmora::direzezoz
