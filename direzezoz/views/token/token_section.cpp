/*
 * Switches the token panel between searching, certificate list, no token and error, following the
 * shared token state. The constructor builds all four pages once; after that three reactive blocks
 * work separately: one picks the page, one remakes the certificate cards, one updates the service
 * status line. A card's "Sign" comes back here, which starts a service check and the signing
 * attempt side by side. The "Check again" buttons only start a new search; its result reaches the
 * page through the watched state. Fixed texts are set in retranslate, so a language change can set
 * them again.
 */
#include "views/token/token_section.hpp"

#include "services/panel_text.hpp"
#include "services/service_status.hpp"
#include "services/token_service.hpp"
#include "state/token_state.hpp"
#include "tessel_ui/buttons/button_main.hpp"
#include "tessel_ui_theme/theme/app_theme_factory.hpp"
#include "views/document/drop_target_view.hpp"
#include "views/shared/progress_ring.hpp"
#include "views/signing/signing_dialog.hpp"
#include "views/token/certificate_card.hpp"

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QStackedLayout>
#include <QUrl>
#include <QVBoxLayout>

#ifndef VELMORA_DOCS_URL
// Only a default: a build that defines the macro itself sets another base address.
#define VELMORA_DOCS_URL "https://docs.velmora.example"
#endif

namespace velmora::direzezoz {
namespace {

// Fonts are given before a label is first polished: under the application's
// style sheet, each later re-polish (joining the panel, a theme switch) gives
// a label back the font it had at its first polish, whatever was set since.
QLabel* plainLabel() {
  auto* label = new QLabel;
  label->setFont(tessel::AppTheme::current().typography.bodyLarge.font);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// Empties a layout along with its widgets. takeAt hands over each item and gives null once none is
// left, which ends the loop. Deleting an item does not delete its widget, so the widget is taken
// out of the panel at once and deleted later from the event loop; a card whose click led here is
// not destroyed in the middle of its handler.
void clearLayout(QLayout* layout) {
  while (std::unique_ptr<QLayoutItem> item{layout->takeAt(0)}) {
    if (QWidget* widget = item->widget()) {
      widget->setParent(nullptr);
      widget->deleteLater();
    }
  }
}

}  // namespace

// Drops each trailing slash from the base before adding the path, so a base ending in two slashes
// still gives a single slash at the join.
QString tokenSetupUrl() {
  QString base = QStringLiteral(VELMORA_DOCS_URL);
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  return base + QStringLiteral("/docs/token-setup");
}

// documentSignatures is a factory, not a widget: it is called twice, once for the list page and
// once for the place below the pages, because a widget can have only one parent. An empty function
// leaves both out.
TokenSection::TokenSection(std::function<QWidget*()> documentSignatures, QWidget* parent)
    : QWidget(parent),
      sectionReactive_(this, [this] { rebuildSection(); }),
      listReactive_(this, [this] { rebuildList(); }),
      statusReactive_(this, [this] {
        // No status hides the line but leaves its old text in place, which is why
        // serviceStatusLine checks for hidden before it reads the text.
        const auto status = serviceStatus().value();
        serviceStatus_->setVisible(status.has_value());
        if (status) serviceStatus_->setText(serviceStatusText(*status));
      }) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // The certificate section.
  auto* sectionHost = new QWidget;
  section_ = new QStackedLayout(sectionHost);
  searching_ = new QWidget;
  {
    auto* layout = new QVBoxLayout(searching_);
    layout->addStretch(1);
    layout->addWidget(new ProgressRing, 0, Qt::AlignHCenter);
    layout->addSpacing(10);
    searchingText_ = plainLabel();
    layout->addWidget(searchingText_);
    layout->addStretch(1);
  }
  list_ = new QScrollArea;
  // Tab goes to the cards and rows in it, not to the list as a whole.
  list_->setFocusPolicy(Qt::NoFocus);
  list_->setWidgetResizable(true);
  list_->setFrameShape(QFrame::NoFrame);
  {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* cards = new QWidget;
    cardsLayout_ = new QVBoxLayout(cards);
    cardsLayout_->setContentsMargins(0, 0, 0, 0);
    cardsLayout_->setSpacing(16);
    layout->addWidget(cards);
    layout->addSpacing(12);
    serviceStatus_ = new QLabel;
    serviceStatus_->setFont(tessel::AppTheme::current().typography.bodyMedium.font);
    serviceStatus_->setObjectName(QStringLiteral("serviceStatus"));
    serviceStatus_->setTextFormat(Qt::PlainText);
    serviceStatus_->setWordWrap(true);
    serviceStatus_->hide();
    layout->addWidget(serviceStatus_);
    layout->addSpacing(20);
    if (documentSignatures) layout->addWidget(documentSignatures());
    layout->addStretch(1);
    // The scroll area takes ownership of the content, and with it the cards, the status line and
    // the first signatures widget.
    list_->setWidget(content);
  }
  noTokens_ = new QWidget;
  {
    auto* layout = new QVBoxLayout(noTokens_);
    layout->addStretch(1);
    noTokensText_ = plainLabel();
    layout->addWidget(noTokensText_);
    layout->addSpacing(16);
    // Made without a label; retranslate gives it one before the constructor ends. The callback
    // returns the search's task to the button.
    checkAgainNoTokens_ = tessel::ButtonMain::second(
        QString(), tessel::ButtonMain::AsyncCallback([] { return searchTokens(); }), 210);
    layout->addWidget(checkAgainNoTokens_, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    howToLink_ = new QLabel;
    howToLink_->setAlignment(Qt::AlignCenter);
    howToLink_->setCursor(Qt::PointingHandCursor);
    howToLink_->setTextFormat(Qt::RichText);
    howToLink_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The activated link is ignored: the label's href is a mere "#", and the address is worked out
    // at the click.
    connect(howToLink_, &QLabel::linkActivated, this,
            [](const QString&) { QDesktopServices::openUrl(QUrl(tokenSetupUrl())); });
    layout->addWidget(howToLink_);
    layout->addStretch(1);
  }
  errorView_ = new QWidget;
  {
    auto* layout = new QVBoxLayout(errorView_);
    layout->addStretch(1);
    errorText_ = plainLabel();
    layout->addWidget(errorText_);
    layout->addSpacing(16);
    checkAgainError_ = tessel::ButtonMain::second(
        QString(), tessel::ButtonMain::AsyncCallback([] { return searchTokens(); }), 210);
    layout->addWidget(checkAgainError_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
  }
  for (QWidget* view : {searching_, static_cast<QWidget*>(list_), noTokens_, errorView_}) {
    section_->addWidget(view);
  }
  column->addWidget(sectionHost, 1);
  // Without a token the document's signatures are still listed: a recipient
  // sees who signed and whether it holds up.
  if (documentSignatures) {
    documentInfoAlone_ = documentSignatures();
    documentInfoAlone_->setObjectName(QStringLiteral("documentInfoWithoutToken"));
    column->addWidget(documentInfoAlone_);
  }

  sectionReactive_.watch(tokenState().tokenSearchState, tokenState().tokenError);
  listReactive_.watch(tokenState().certificates);
  statusReactive_.watch(serviceStatus());
  // Before the first rebuilds, since the buttons and the page texts are still empty here.
  retranslate();
  // Watching covers later changes; these direct calls show what the state already holds when the
  // panel is made.
  statusReactive_.rebuild();
  sectionReactive_.rebuild();
  listReactive_.rebuild();
}

// Sets the texts and colours that depend on language or theme. The error message is not among
// them, as it comes from the token state in rebuildSection; the cards renew their own texts in
// their own changeEvent.
void TokenSection::retranslate() {
  const auto& theme = tessel::AppTheme::current();
  searchingText_->setText(panelText("Searching for tokens..."));
  noTokensText_->setText(panelText("No available tokens found"));
  // The cast relies on both "Check again" buttons having been made by ButtonMain::second; another
  // kind of widget here would be undefined behaviour.
  static_cast<tessel::ButtonMain*>(checkAgainNoTokens_)->setLabel(panelText("Check again"));
  static_cast<tessel::ButtonMain*>(checkAgainError_)->setLabel(panelText("Check again"));
  // The label is rich text, so the translated words are escaped to keep an ampersand or angle
  // bracket in them from being read as markup.
  howToLink_->setText(
      QStringLiteral("<a href=\"#\" style=\"color:%1;\">%2</a>")
          .arg(primaryOnSurface().name(), panelText("How to connect a token?").toHtmlEscaped()));
  errorText_->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.errorText.name()));
  // The status sentence is worded when it is set, so it has to be made again in the new language.
  statusReactive_.schedule();
}

void TokenSection::rebuildSection() {
  // The list page carries its own copy of the signatures, so this one shows in every state except
  // found. With notFound, for example, it stands below the "no tokens" page; with found it would
  // list them twice.
  if (documentInfoAlone_) {
    documentInfoAlone_->setVisible(tokenState().tokenSearchState.value() !=
                                   TokenSearchState::found);
  }
  switch (tokenState().tokenSearchState.value()) {
    case TokenSearchState::idle:
    case TokenSearchState::searching:
      section_->setCurrentWidget(searching_);
      break;
    case TokenSearchState::found:
      section_->setCurrentWidget(list_);
      break;
    case TokenSearchState::notFound:
      section_->setCurrentWidget(noTokens_);
      break;
    case TokenSearchState::error:
      // An error state without a message still shows the general word instead of an empty page.
      errorText_->setText(tokenState().tokenError.value().value_or(panelText("Error")));
      section_->setCurrentWidget(errorView_);
      break;
  }
}

// Remakes all cards whenever the certificates change, so pointers got from cards() earlier must
// not be kept. Signing progress survives this, because each new card reads it from the shared
// state by serial.
void TokenSection::rebuildList() {
  clearLayout(cardsLayout_);
  for (const CertificateInfo& info : tokenState().certificates.value()) {
    // The section, not the card, is the context of the signing: a new certificate list may delete
    // the card while the attempt runs, and the attempt shows nothing once its context is gone. The
    // certificate is passed on by value, so it does not depend on the card either.
    auto* card = new CertificateCard(info, [this](const CertificateInfo& chosen) {
      (void)checkServiceStatus();  // informs; the signing does not wait for it
      (void)showSigningDialog(this, chosen);
    });
    cardsLayout_->addWidget(card);
  }
}

QString TokenSection::sectionName() const {
  QWidget* current = section_->currentWidget();
  if (current == searching_) return QStringLiteral("searching");
  if (current == list_) return QStringLiteral("list");
  if (current == noTokens_) return QStringLiteral("noTokens");
  // The only page left, so a fifth page would need its own check above or be reported as an error.
  return QStringLiteral("error");
}

QString TokenSection::errorText() const { return errorText_->text(); }

QString TokenSection::serviceStatusLine() const {
  return serviceStatus_->isHidden() ? QString() : serviceStatus_->text();
}

// Follows the layout, and so the order of the certificates in the token state; an empty list gives
// no cards.
QList<CertificateCard*> TokenSection::cards() const {
  QList<CertificateCard*> out;
  for (int i = 0; i < cardsLayout_->count(); ++i) {
    if (auto* card = qobject_cast<CertificateCard*>(cardsLayout_->itemAt(i)->widget()))
      out.append(card);
  }
  return out;
}

void TokenSection::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) {
    retranslate();
    // Renews the error page's fallback word, which retranslate does not set.
    sectionReactive_.schedule();
  }
  QWidget::changeEvent(event);
}

}  // namespace velmora::direzezoz
