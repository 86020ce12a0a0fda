#include "views/document/document_view.hpp"
#include "services/document_session.hpp"

#include "state/document_state.hpp"
#include "state/placement_state.hpp"
#include "state/signing_state.hpp"
#include "state/token_state.hpp"
#include "views/document/drop_target_view.hpp"
#include "views/document/find_bar.hpp"
#include "views/document/navigation_panel.hpp"
#include "views/document/signature_details_dialog.hpp"
#include "views/shared/progress_ring.hpp"
#include "views/shared/qes_placeholder.hpp"
#include "views/signing/signing_veil.hpp"

#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velmora::direzezoz {
namespace {

// The most matches a search keeps.
constexpr int kMaxMatches = 10'000;

constexpr int kViewerMargin = 16;
constexpr int kHeaderGap = 8;
// The zoom box's list, in percent (typed values go between and beyond).
constexpr int kZoomChoices[] = {50, 75, 100, 125, 150, 200, 400};

QString viewText(const char* english) {
  return QCoreApplication::translate("DocumentView", english);
}

QString selectionText(const char* english) {
  return QCoreApplication::translate("TextSelection", english);
}

// Lights multiplied into the page: the text under them stays as dark.
const QColor kMatch(0xFF, 0xE0, 0x4D);
const QColor kCurrentMatch(0xFF, 0x9A, 0x3C);
const QColor kSelection(0x9C, 0xC8, 0xFF);

QRectF onScreen(const QRectF& pageRect, const QRectF& points, double scale) {
  return QRectF(pageRect.topLeft() + points.topLeft() * scale, points.size() * scale);
}

// The file on show: the saved signed file once a signing succeeded (the view
// then shows its bytes), else the one that was opened.
QString shownPath() {
  if (const auto& saved = signingState().successPath.value()) return *saved;
  return documentState().selectedFile.value().value_or(QString());
}

QString placeholderName() {
  const auto valid = tokenState().validCertificates.value();
  return valid.isEmpty() ? QString() : valid.first().subjectCN;
}

}  // namespace

DocumentView::DocumentView(std::function<void(const QStringList&, bool withShift)> onDrop,
                           QWidget* parent)
    : QWidget(parent), onDrop_(std::move(onDrop)), reactive_(this, [this] { rebuild(); }) {
  setAcceptDrops(true);
  stack_ = new QStackedLayout(this);

  waiting_ = new QWidget;
  auto* waitingLayout = new QVBoxLayout(waiting_);
  waitingLayout->addWidget(new ProgressRing, 0, Qt::AlignCenter);
  stack_->addWidget(waiting_);

  viewerPage_ = new QWidget;
  auto* viewerLayout = new QVBoxLayout(viewerPage_);
  viewerLayout->setContentsMargins(kViewerMargin, kViewerMargin, kViewerMargin, kViewerMargin);
  viewerLayout->setSpacing(kHeaderGap);
  viewer_ = new PdfViewer;
  // While a signed version is on show: says so, and the way back.
  banner_ = new QFrame;
  banner_->setObjectName(QStringLiteral("revisionBanner"));
  banner_->setStyleSheet(
      QStringLiteral("#revisionBanner { background: #FFF4CE; border-radius: 4px; }"
                     " #revisionBanner QLabel { color: #3D2E00; }"));
  {
    auto* row = new QHBoxLayout(banner_);
    row->setContentsMargins(10, 6, 10, 6);
    bannerText_ = new QLabel;
    bannerText_->setTextFormat(Qt::PlainText);  // the signer's name comes from the file
    bannerText_->setWordWrap(true);
    row->addWidget(bannerText_, 1);
    bannerBack_ = new QPushButton;
    bannerBack_->setObjectName(QStringLiteral("showCurrentVersion"));
    connect(bannerBack_, &QPushButton::clicked, this,
            [] { DocumentSession::showCurrentVersion(); });
    row->addWidget(bannerBack_);
  }
  banner_->hide();
  viewerLayout->addWidget(banner_);
  search_ = std::make_unique<TextSearch>(
      this,
      [this](std::vector<TextMatch> matches, TextSearch::Progress progress) {
        foundOnPage(std::move(matches), progress);
      },
      [this](int pageNumber) {
        if (pageNumber == selectionPage_) updateSelection();
      });
  // Made before the header, whose words it gets with the rest.
  placementHint_ = new QLabel;
  placementHint_->setObjectName(QStringLiteral("placementHint"));
  placementHint_->setWordWrap(true);
  placementHint_->setAlignment(Qt::AlignCenter);
  placementHint_->hide();
  auto* header = new QWidget;
  buildHeader(header);
  viewerLayout->addWidget(header);
  findBar_ = new FindBar;
  findBar_->hide();
  connect(findBar_, &FindBar::searchChanged, this, [this] { startSearch(); });
  connect(findBar_, &FindBar::stepRequested, this, [this](bool forward) { stepMatch(forward); });
  connect(findBar_, &FindBar::closeRequested, this, [this] { closeFind(); });
  viewerLayout->addWidget(findBar_);
  // The side panel left of the pages, as readers have it; the reader may
  // widen it. Hidden until the View menu shows it, then kept so.
  auto* body = new QSplitter(Qt::Horizontal);
  body->setObjectName(QStringLiteral("documentBody"));
  body->setChildrenCollapsible(false);
  navigation_ = new NavigationPanel;
  navigation_->hide();
  body->addWidget(navigation_);
  body->addWidget(viewer_);
  body->setStretchFactor(0, 0);
  body->setStretchFactor(1, 1);
  body->setSizes({NavigationPanel::kDefaultWidth, 10'000});
  viewerLayout->addWidget(body, 1);
  connect(navigation_, &NavigationPanel::destinationChosen, this,
          [this](int page, std::optional<double> top, std::optional<double> left) {
            viewer_->scrollToPosition(page, top, left);
          });
  connect(viewer_, &PdfViewer::currentPageChanged, navigation_, &NavigationPanel::setCurrentPage);
  overlay_ = new DropOverlay(viewerPage_);
  overlay_->hide();
  // Until a placement exists, a line under the page says how to make one;
  // while a signing runs the page stays in sight under a veil.
  viewerLayout->addWidget(placementHint_);
  veil_ = new SigningVeil(viewer_);
  stack_->addWidget(viewerPage_);

  viewer_->setOverlayPainter([this](QPainter& painter, int page, const QRectF& rect) {
    paintOverlays(painter, page, rect);
  });
  viewer_->setTapHandler([this](QPoint position) { return handleTap(position); });
  viewer_->setHoverHandler([this](std::optional<QPoint> position) { handleHover(position); });
  viewer_->setKeyHandler([this](const QKeyEvent& event) {
    return handlePlacementKey(event) || handleReaderKey(event);
  });
  viewer_->setSelectionHandler([this](int page, const QRectF& region, bool finished) {
    selectRegion(page, region, finished);
  });
  connect(viewer_, &PdfViewer::documentChanged, this, [this] { documentChanged(); });

  reactive_.watch(documentState().fileBytes, documentState().selectedFile,
                  documentState().shownRevision, signingState().successPath,
                  signingState().isSigning, tokenState().validCertificates,
                  placementState().signaturePlacement,
                  // What switches the cards' Sign on and off, and the ghost with it.
                  signingState().signingStates, signingState().signedDates,
                  documentState().documentSignatures, tokenState().pinRetryCounts);
  reactive_.rebuild();
}

DocumentView::~DocumentView() {
  // Focus leaves the page and zoom boxes while the widgets go: their
  // "editing finished" must not reach a view that is already half gone.
  pageBox_->disconnect(this);
  zoomBox_->lineEdit()->disconnect(this);
}

void DocumentView::buildHeader(QWidget* header) {
  // The name and the page on the first row; the zoom and mode tools beside
  // them when they fit, else on a row of their own (longer words in Russian
  // and Serbian, a narrow window), never cut.
  header_ = header;
  auto* rows = new QVBoxLayout(header);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(4);
  auto* row = new QHBoxLayout;
  row->setSpacing(kHeaderGap);
  rows->addLayout(row);
  headerRow_ = row;
  headerSecondRow_ = new QHBoxLayout;
  headerSecondRow_->setSpacing(kHeaderGap);
  headerSecondRow_->addStretch(1);  // empty, the row takes no height
  rows->addLayout(headerSecondRow_);
  fileName_ = new QLabel;
  fileName_->setTextFormat(Qt::PlainText);  // a file may be named like markup
  fileName_->setMinimumWidth(40);
  fileName_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  QFont bold = fileName_->font();
  bold.setBold(true);
  fileName_->setFont(bold);
  row->addWidget(fileName_, 1);
  pageWord_ = new QLabel;
  row->addWidget(pageWord_);
  pageBox_ = new QLineEdit;
  pageBox_->setObjectName(QStringLiteral("pageBox"));
  pageBox_->setAlignment(Qt::AlignRight);
  pageBox_->setMaxLength(7);
  pageBox_->setFixedWidth(pageBox_->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
  pageWord_->setBuddy(pageBox_);
  connect(pageBox_, &QLineEdit::returnPressed, this, [this] { goToTypedPage(); });
  // Left without Enter: the box shows the page in view again.
  connect(pageBox_, &QLineEdit::editingFinished, this, [this] { updateHeader(); });
  row->addWidget(pageBox_);
  pageCount_ = new QLabel;
  pageCount_->setTextFormat(Qt::PlainText);
  row->addWidget(pageCount_);
  headerTools_ = new QWidget;
  headerTools_->setObjectName(QStringLiteral("headerTools"));
  auto* tools = new QHBoxLayout(headerTools_);
  tools->setContentsMargins(0, 0, 0, 0);
  tools->setSpacing(kHeaderGap);
  row->addWidget(headerTools_);
  auto button = [&](const QString& text, void (PdfViewer::*action)()) {
    auto* tool = new QToolButton;
    tool->setText(text);
    tool->setAutoRaise(true);
    connect(tool, &QToolButton::clicked, viewer_, action);
    tools->addWidget(tool);
    return tool;
  };
  zoomOut_ = button(QStringLiteral("\u2212"), &PdfViewer::zoomOut);
  zoomBox_ = new QComboBox;
  zoomBox_->setObjectName(QStringLiteral("zoomBox"));
  zoomBox_->setEditable(true);
  zoomBox_->setInsertPolicy(QComboBox::NoInsert);
  for (const int percent : kZoomChoices) {
    zoomBox_->addItem(QStringLiteral("%1 %").arg(percent), percent);
  }
  zoomBox_->setMinimumContentsLength(6);
  connect(zoomBox_, &QComboBox::activated, this, [this](int index) {
    viewer_->setZoomPercent(zoomBox_->itemData(index).toDouble());
    updateZoomText();
  });
  connect(zoomBox_->lineEdit(), &QLineEdit::returnPressed, this,
          [this] { applyTypedZoom(zoomBox_->currentText()); });
  connect(zoomBox_->lineEdit(), &QLineEdit::editingFinished, this, [this] { updateZoomText(); });
  tools->addWidget(zoomBox_);
  zoomIn_ = button(QStringLiteral("+"), &PdfViewer::zoomIn);
  fitWidth_ = button(QString(), &PdfViewer::fitWidth);
  fitPage_ = button(QString(), &PdfViewer::fitPage);
  fitPage_->setObjectName(QStringLiteral("fitPage"));
  selectText_ = new QToolButton;
  selectText_->setObjectName(QStringLiteral("selectText"));
  selectText_->setCheckable(true);
  selectText_->setAutoRaise(true);
  connect(selectText_, &QToolButton::toggled, this, [this](bool on) {
    viewer_->setTextSelectionMode(on);
    updateCursor();
  });
  tools->addWidget(selectText_);

  // Ctrl + plus / minus / 0 anywhere in the window while a document shows;
  // Ctrl + = too, for keyboards where plus needs Shift.
  const auto shortcut = [&](const QKeySequence& keys, void (PdfViewer::*action)()) {
    auto* key = new QShortcut(keys, viewerPage_);
    connect(key, &QShortcut::activated, viewer_, action);
  };
  shortcut(QKeySequence::ZoomIn, &PdfViewer::zoomIn);
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), &PdfViewer::zoomIn);
  shortcut(QKeySequence::ZoomOut, &PdfViewer::zoomOut);
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_0), &PdfViewer::fitWidth);
  auto* find = new QShortcut(QKeySequence::Find, viewerPage_);
  connect(find, &QShortcut::activated, this, [this] { openFind(); });

  connect(viewer_, &PdfViewer::currentPageChanged, this, [this] { updateHeader(); });
  connect(viewer_, &PdfViewer::zoomChanged, this, [this] { updateHeader(); });
  connect(viewer_, &PdfViewer::scaleChanged, this, [this] { updateZoomText(); });
  retranslate();
}

void DocumentView::retranslate() {
  placementHint_->setText(viewText("Click where the signature goes, or choose a field"));
  placementHint_->setAccessibleName(placementHint_->text());
  zoomOut_->setToolTip(viewText("Zoom out (Ctrl+Minus)"));
  zoomIn_->setToolTip(viewText("Zoom in (Ctrl+Plus)"));
  fitWidth_->setText(viewText("Fit width"));
  fitWidth_->setToolTip(viewText("Fit the page width to the window (Ctrl+0)"));
  fitPage_->setText(viewText("Fit page"));
  fitPage_->setToolTip(viewText("Show the whole page in the window"));
  for (QToolButton* tool : {zoomOut_, zoomIn_, fitWidth_, fitPage_}) {
    tool->setAccessibleName(tool->toolTip());
  }
  pageWord_->setText(viewText("Page"));
  pageBox_->setAccessibleName(viewText("Page number"));
  pageBox_->setToolTip(viewText("Type a page number and press Enter to go there"));
  zoomBox_->setAccessibleName(viewText("Zoom"));
  zoomBox_->setToolTip(viewText("Zoom in percent; 100 % is the page's true size"));
  selectText_->setText(selectionText("Select text"));
  selectText_->setToolTip(
      selectionText("Drag over a page to select its text (or Shift + drag); Ctrl+C copies it"));
  selectText_->setAccessibleName(selectionText("Select text"));
  placeHeaderTools();
  updateHeader();
}

void DocumentView::retranslateBanner() {
  const QString signer =
      documentState().shownRevisionSigner.value().value_or(viewText("the signer"));
  bannerText_->setText(
      viewText("You are looking at the version %1 signed. The file was changed after that; this "
               "earlier version is shown read-only.")
          .arg(signer));
  bannerBack_->setText(viewText("Back to the current version"));
}

void DocumentView::updateHeader() {
  const QString path = shownPath();
  const QString name = fileNameOfPath(path);
  fileName_->setText(
      fontMetrics().elidedText(name, Qt::ElideMiddle, std::max(40, fileName_->width())));
  fileName_->setToolTip(QDir::toNativeSeparators(path));
  fileName_->setAccessibleName(name);
  const int count = viewer_->pageCount();
  const QString where =
      count > 0 ? viewText("Page %1 of %2").arg(viewer_->currentPage()).arg(count) : QString();
  // The box follows the view unless the reader is typing in it.
  if (!pageBox_->hasFocus() || !pageBox_->isModified()) {
    pageBox_->setText(count > 0 ? QString::number(viewer_->currentPage()) : QString());
  }
  pageCount_->setText(count > 0 ? viewText("of %1").arg(count) : QString());
  pageBox_->setAccessibleDescription(where);
  for (QWidget* part : {static_cast<QWidget*>(pageWord_), static_cast<QWidget*>(pageBox_),
                        static_cast<QWidget*>(pageCount_)}) {
    part->setVisible(count > 0);
  }
  // The page view is where the keyboard places the badge: it says so.
  viewer_->setAccessibleName(where);
  viewer_->setAccessibleDescription(
      viewText("P shows where the signature goes, arrow keys move it, Enter pins it"));
  zoomIn_->setEnabled(count > 0 && viewer_->zoom() < PdfViewer::kMaxZoom);
  zoomOut_->setEnabled(count > 0 && viewer_->zoom() > PdfViewer::kMinZoom);
  fitWidth_->setEnabled(count > 0 && viewer_->zoom() != 1.0);
  fitPage_->setEnabled(count > 0);
  zoomBox_->setEnabled(count > 0);
  selectText_->setEnabled(count > 0);
  updateZoomText();
}

void DocumentView::updateZoomText() {
  if (zoomBox_->lineEdit()->hasFocus() && zoomBox_->lineEdit()->isModified()) return;
  const QString text = viewer_->pageCount() > 0
                           ? QStringLiteral("%1 %").arg(std::lround(viewer_->zoomPercent()))
                           : QString();
  if (zoomBox_->currentText() != text) zoomBox_->setEditText(text);
  zoomBox_->lineEdit()->setModified(false);
}

void DocumentView::goToTypedPage() {
  bool number = false;
  const int page = pageBox_->text().trimmed().toInt(&number);
  // A page that is not there changes nothing: the box shows the one in view.
  if (number && page >= 1 && page <= viewer_->pageCount()) viewer_->scrollToPage(page);
  pageBox_->setText(QString::number(viewer_->currentPage()));
  pageBox_->selectAll();
  updateHeader();
}

bool DocumentView::applyTypedZoom(const QString& text) {
  QString typed = text.trimmed();
  if (typed.endsWith(QLatin1Char('%'))) typed.chop(1);
  typed = typed.trimmed();
  bool number = false;
  double percent = QLocale().toDouble(typed, &number);
  if (!number) percent = typed.toDouble(&number);  // "87.5" under a comma locale too
  const bool accepted = number && std::isfinite(percent) && percent > 0 && viewer_->hasDocument();
  // The viewer clamps to its range; the box then shows what it took.
  if (accepted) viewer_->setZoomPercent(percent);
  zoomBox_->lineEdit()->setModified(false);
  updateZoomText();
  return accepted;
}

bool DocumentView::showsSigningPlaceholder() const {
  return stack_->currentWidget() == viewerPage_ && veil_->isVisibleTo(viewerPage_);
}

bool DocumentView::placementPossible() {
  if (placementState().isPlacementPinned.value() || documentState().shownRevision.value() ||
      !signingState().canSign.value()) {
    return false;
  }
  // As the certificate cards decide their Sign: a badge where a certificate
  // signed this document already, a Sign switched off while it signs or
  // while its PIN is locked. No card to sign with: nothing to place.
  const auto states = signingState().signingStates.value();
  const auto dates = signingState().signedDates.value();
  for (const CertificateInfo& certificate : tokenState().validCertificates.value()) {
    const SigningState state = states.value(certificate.serial, SigningState::idle);
    if (state == SigningState::signing || isPinBlocked(certificate.serial)) continue;
    if (state == SigningState::signed_ && dates.contains(certificate.serial)) continue;
    if (DocumentSession::findExistingSignature(certificate.subjectCN)) continue;
    return true;
  }
  return false;
}

void DocumentView::rebuild() {
  const auto& bytes = documentState().fileBytes.value();
  if (!bytes) {
    stack_->setCurrentWidget(waiting_);
    return;
  }
  // The signer sees what they sign while the PIN is asked: the page under a
  // veil, not a spinner in its place.
  const bool signing = signingState().isSigning.value();
  veil_->setVisible(signing);
  if (signing) veil_->raise();
  const auto revision = documentState().shownRevision.value();
  const bool earlier = revision && *revision > 0 && *revision <= bytes->size();
  // The version a signature signed: the file's first bytes, as it was then.
  const QByteArray shown = earlier ? bytes->left(*revision) : *bytes;
  // A signed copy of the file on show goes on where the reader was.
  const bool continues = viewer_->pageCount() > 0 && !shownBytes_.isEmpty() &&
                         shown.size() > shownBytes_.size() && shown.startsWith(shownBytes_);
  const int vertical = viewer_->verticalScrollBar()->value();
  const int horizontal = viewer_->horizontalScrollBar()->value();
  viewer_->setDocumentBytes(shown, documentState().documentPassword.value());
  if (continues) {
    viewer_->verticalScrollBar()->setValue(vertical);
    viewer_->horizontalScrollBar()->setValue(horizontal);
  }
  shownBytes_ = shown;
  banner_->setVisible(earlier);
  stack_->setCurrentWidget(viewerPage_);
  placementHint_->setVisible(!signing && !placementState().signaturePlacement.value() &&
                             placementPossible());
  retranslateBanner();
  updateHeader();
  if (!placementPossible()) {
    hoverPageNumber_.reset();
    hoverPoint_.reset();
    keyboardGhost_ = false;
  }
  updateCursor();
  viewer_->refreshOverlays();
}

void DocumentView::updateCursor() {
  Qt::CursorShape shape = placementPossible() ? Qt::BlankCursor : Qt::ArrowCursor;
  if (viewer_->textSelectionMode()) shape = Qt::IBeamCursor;
  viewer_->viewport()->setCursor(shape);
}

bool DocumentView::handleTap(QPoint viewportPosition) {
  // The pinned placeholder takes its own taps: one removes it.
  if (const auto& placement = placementState().signaturePlacement.value()) {
    const QRectF page = viewer_->pageRect(placement->pageNumber);
    const double scale = viewer_->scale();
    const QRectF onScreen(page.topLeft() + QPointF(placement->x, placement->y) * scale,
                          QSizeF(placement->width, placement->height) * scale);
    if (onScreen.contains(viewportPosition)) {
      DocumentSession::removePlacement();
      return true;
    }
  }
  if (!placementPossible()) return false;
  const auto hit = viewer_->pageAt(viewportPosition);
  if (!hit) return false;
  DocumentSession::place(
      SignaturePlacement::fromTapDetails(hit->pageNumber, hit->point, hit->pageSize));
  return true;
}

QRectF DocumentView::ghostRect() const {
  if (!hoverPageNumber_ || !hoverPoint_) return {};
  const QRectF page = viewer_->pageRect(*hoverPageNumber_);
  const double scale = viewer_->scale();
  return QRectF(page.topLeft() + *hoverPoint_ * scale,
                QSizeF(SignaturePlacement::kWidth, SignaturePlacement::kHeight) * scale);
}

void DocumentView::handleHover(std::optional<QPoint> viewportPosition) {
  // No Sign to press (the document signed with every card already, say):
  // no ghost to follow the pointer, and none left where it was.
  if (!placementPossible()) {
    keyboardGhost_ = false;
    moveGhostTo(std::nullopt, std::nullopt);
    return;
  }
  // The pointer moving takes the ghost back from the keys.
  keyboardGhost_ = false;
  std::optional<int> page;
  std::optional<QPointF> point;
  if (viewportPosition) {
    if (const auto hit = viewer_->pageAt(*viewportPosition)) {
      page = hit->pageNumber;
      point = hit->point;
    }
  }
  moveGhostTo(page, point);
}

bool DocumentView::handlePlacementKey(const QKeyEvent& event) {
  const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
  if (!keyboardGhost_) {
    if (event.key() != Qt::Key_P || modifiers != Qt::NoModifier || !placementPossible())
      return false;
    const int page = viewer_->currentPage();
    if (page < 1) return false;
    const QSizeF size = viewer_->pageSize(page);
    keyboardGhost_ = true;
    moveGhostTo(page, QPointF(std::max(0.0, (size.width() - SignaturePlacement::kWidth) / 2),
                              std::max(0.0, (size.height() - SignaturePlacement::kHeight) / 2)));
    return true;
  }
  if (!hoverPageNumber_ || !hoverPoint_ || !placementPossible()) {
    keyboardGhost_ = false;
    return false;
  }
  const double step = (modifiers & Qt::ShiftModifier) ? 50 : 5;
  QPointF point = *hoverPoint_;
  switch (event.key()) {
    case Qt::Key_Left:
      point.rx() -= step;
      break;
    case Qt::Key_Right:
      point.rx() += step;
      break;
    case Qt::Key_Up:
      point.ry() -= step;
      break;
    case Qt::Key_Down:
      point.ry() += step;
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      const int page = *hoverPageNumber_;
      keyboardGhost_ = false;
      moveGhostTo(std::nullopt, std::nullopt);
      DocumentSession::place(
          SignaturePlacement::fromTapDetails(page, point, viewer_->pageSize(page)));
      return true;
    }
    case Qt::Key_Escape:
      keyboardGhost_ = false;
      moveGhostTo(std::nullopt, std::nullopt);
      return true;
    default:
      return false;
  }
  // The ghost stays on its page, whole where the page is large enough.
  const QSizeF size = viewer_->pageSize(*hoverPageNumber_);
  point.setX(std::clamp(point.x(), 0.0, std::max(0.0, size.width() - SignaturePlacement::kWidth)));
  point.setY(
      std::clamp(point.y(), 0.0, std::max(0.0, size.height() - SignaturePlacement::kHeight)));
  moveGhostTo(hoverPageNumber_, point);
  return true;
}

void DocumentView::moveGhostTo(std::optional<int> page, std::optional<QPointF> point) {
  if (page == hoverPageNumber_ && point == hoverPoint_) return;
  // Only where the ghost was and where it goes is repainted, from the cache.
  const QRectF before = ghostRect();
  hoverPageNumber_ = page;
  hoverPoint_ = point;
  const QRectF after = ghostRect();
  QRegion dirty;
  if (!before.isEmpty()) dirty += before.toAlignedRect().adjusted(-2, -2, 2, 2);
  if (!after.isEmpty()) dirty += after.toAlignedRect().adjusted(-2, -2, 2, 2);
  if (!dirty.isEmpty()) viewer_->viewport()->update(dirty);
}

void DocumentView::paintOverlays(QPainter& painter, int pageNumber, const QRectF& pageRect) const {
  paintTextOverlays(painter, pageNumber, pageRect);
  const double scale = viewer_->scale();
  const auto& placement = placementState().signaturePlacement.value();
  const bool anyValid = hoverPoint_ && placementPossible();
  if (!placement && !anyValid) return;
  const QString name = placeholderName();
  if (placement && placement->pageNumber == pageNumber) {
    paintQesPlaceholder(painter, pageRect.topLeft() + QPointF(placement->x, placement->y) * scale,
                        scale, name);
  }
  if (hoverPageNumber_ == pageNumber && !placement && anyValid) {
    paintQesPlaceholder(painter, pageRect.topLeft() + *hoverPoint_ * scale, scale, name, 0.75);
  }
}

void DocumentView::paintTextOverlays(QPainter& painter, int pageNumber,
                                     const QRectF& pageRect) const {
  const auto [first, last] = results_.onPage(pageNumber);
  const bool selected = selectionPage_ == pageNumber;
  if (first == last && !selected) return;
  const double scale = viewer_->scale();
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setCompositionMode(QPainter::CompositionMode_Multiply);
  for (int index = first; index < last; ++index) {
    const QColor colour = index == results_.current() ? kCurrentMatch : kMatch;
    for (const QRectF& box : results_.at(index).boxes) {
      painter.fillRect(onScreen(pageRect, box, scale), colour);
    }
  }
  if (selected) {
    for (const QRectF& box : selectionBoxes_) {
      painter.fillRect(onScreen(pageRect, box, scale), kSelection);
    }
  }
  painter.restore();
  if (selected && selectionDragging_ && selectionRegion_) {
    // While dragging: the rectangle too, so an empty one shows where it is.
    painter.save();
    painter.setPen(QPen(kSelection.darker(150), 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(onScreen(pageRect, *selectionRegion_, scale));
    painter.restore();
  }
}

void DocumentView::documentChanged() {
  search_->setDocument(viewer_->pageSource());
  navigation_->setDocument(viewer_->pageSource(), viewer_->documentBytes(),
                           documentState().documentPassword.value());
  navigation_->setCurrentPage(viewer_->currentPage());
  results_.clear();
  progress_ = {};
  clearSelection();
  // The bar stays open over another document (the signed copy, say): its
  // words are looked for there.
  if (findBar_->isVisible() && !findBar_->query().trimmed().isEmpty()) {
    startSearch();
  } else {
    findBar_->clearResults();
  }
  viewer_->refreshOverlays();
}

void DocumentView::openFind() {
  if (stack_->currentWidget() != viewerPage_ || !viewer_->hasDocument()) return;
  findBar_->open();
}

void DocumentView::closeFind() {
  search_->cancel();
  results_.clear();
  progress_ = {};
  findBar_->clearResults();
  findBar_->hide();
  viewer_->setFocus(Qt::OtherFocusReason);
  viewer_->refreshOverlays();
}

void DocumentView::startSearch() {
  results_.clear();
  progress_ = {};
  const QString query = findBar_->query();
  if (query.trimmed().isEmpty()) {
    search_->cancel();
    findBar_->clearResults();
  } else {
    search_->find(query, findBar_->options(), std::max(1, viewer_->currentPage()));
    progress_.pageCount = viewer_->pageCount();
    updateFindCount();
  }
  viewer_->refreshOverlays();
}

void DocumentView::foundOnPage(std::vector<TextMatch> matches, TextSearch::Progress progress) {
  progress_ = progress;
  const bool first = !results_.current();
  const bool any = !matches.empty();
  // A reader steps through a few hundred matches, not millions (one letter
  // over a hostile file): the search ends at this many.
  if (results_.count() + static_cast<int>(matches.size()) >= kMaxMatches) {
    matches.resize(static_cast<std::size_t>(std::max(0, kMaxMatches - results_.count())));
    search_->cancel();
    progress_.finished = true;
    progress_.capped = true;
  }
  results_.addPage(std::move(matches));
  updateFindCount();
  if (!any) return;
  // The first match found is the one nearest on from the page in view.
  if (first) {
    showCurrentMatch();
  } else {
    viewer_->refreshOverlays();
  }
}

void DocumentView::stepMatch(bool forward) {
  if (!results_.step(forward)) return;
  showCurrentMatch();
  updateFindCount();
}

void DocumentView::showCurrentMatch() {
  if (const TextMatch* match = results_.currentMatch()) {
    QRectF whole;
    for (const QRectF& box : match->boxes) whole = whole.isNull() ? box : whole.united(box);
    viewer_->scrollToRegion(match->pageNumber, whole);
  }
  viewer_->refreshOverlays();
}

void DocumentView::updateFindCount() {
  if (findBar_->query().trimmed().isEmpty()) {
    findBar_->clearResults();
    return;
  }
  findBar_->showResults(results_.current() ? *results_.current() + 1 : 0, results_.count(),
                        search_->searching(), progress_.pagesUnread, progress_.capped);
}

void DocumentView::selectRegion(int pageNumber, std::optional<QRectF> region, bool finished) {
  if (pageNumber < 1 || pageNumber > viewer_->pageCount()) return;
  selectionPage_ = pageNumber;
  selectionRegion_ = region;
  selectionDragging_ = !finished;
  if (!search_->pageText(pageNumber)) search_->requestPage(pageNumber);
  updateSelection();
}

void DocumentView::selectAllOnPage() { selectRegion(viewer_->currentPage(), std::nullopt); }

void DocumentView::updateSelection() {
  selectedWords_.clear();
  selectionBoxes_.clear();
  if (const auto text = search_->pageText(selectionPage_)) {
    selectedWords_ = wordsIn(*text, selectionRegion_);
    for (const int index : selectedWords_) {
      selectionBoxes_.push_back(text->words[static_cast<std::size_t>(index)].box);
    }
  }
  viewer_->refreshOverlays();
}

void DocumentView::clearSelection() {
  selectionPage_ = 0;
  selectionRegion_.reset();
  selectionDragging_ = false;
  selectedWords_.clear();
  selectionBoxes_.clear();
}

QString DocumentView::selectedText() const {
  const auto text = search_->pageText(selectionPage_);
  return text ? textOf(*text, selectedWords_) : QString();
}

bool DocumentView::copySelection() const {
  const QString text = selectedText();
  if (text.isEmpty()) return false;
  QGuiApplication::clipboard()->setText(text);
  return true;
}

bool DocumentView::handleReaderKey(const QKeyEvent& event) {
  if (event.matches(QKeySequence::Copy)) return copySelection();
  if (event.matches(QKeySequence::SelectAll)) {
    selectAllOnPage();
    return true;
  }
  const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
  if (event.key() == Qt::Key_F3 && (modifiers & ~Qt::ShiftModifier) == Qt::NoModifier) {
    if (results_.count() > 0) {
      stepMatch(!(modifiers & Qt::ShiftModifier));
    } else {
      openFind();
    }
    return true;
  }
  if (event.key() == Qt::Key_Escape && modifiers == Qt::NoModifier) {
    if (findBar_->isVisible()) {
      closeFind();
      return true;
    }
    if (selectionPage_ != 0) {
      clearSelection();
      viewer_->refreshOverlays();
      return true;
    }
  }
  return false;
}

void DocumentView::setDragging(bool dragging) {
  dragging_ = dragging;
  overlay_->setGeometry(viewerPage_->rect());
  overlay_->setVisible(dragging && stack_->currentWidget() == viewerPage_);
  overlay_->raise();
}

void DocumentView::dragEnterEvent(QDragEnterEvent* event) {
  // Only the viewer takes drops: not while the bytes are absent or a
  // signing runs (a load would clear the signing state under it).
  if (!event->mimeData()->hasUrls() || stack_->currentWidget() != viewerPage_) return;
  if (signingState().isSigning.value()) return;  // the page is only veiled meanwhile
  event->acceptProposedAction();
  setDragging(true);
}

void DocumentView::dragLeaveEvent(QDragLeaveEvent* event) {
  setDragging(false);
  QWidget::dragLeaveEvent(event);
}

void DocumentView::dropEvent(QDropEvent* event) {
  setDragging(false);
  if (stack_->currentWidget() != viewerPage_ || signingState().isSigning.value()) return;
  const QStringList paths = localPathsOf(event->mimeData());
  event->acceptProposedAction();
  // Shift held at the drop: add long-term proof to the files instead.
  if (onDrop_) onDrop_(paths, event->modifiers().testFlag(Qt::ShiftModifier));
}

void DocumentView::placeHeaderTools() {
  if (header_ == nullptr || header_->width() <= 0) return;
  // What the first row needs beside the tools: the page words and box, and
  // room for a few letters of the name.
  const int pageWidth =
      pageWord_->sizeHint().width() + pageBox_->sizeHint().width() +
      pageCount_->sizeHint().width() +
      fileName_->fontMetrics().horizontalAdvance(QStringLiteral("contract\u2026")) + 4 * kHeaderGap;
  const bool fits = pageWidth + headerTools_->sizeHint().width() <= header_->width();
  QHBoxLayout* into = fits ? headerRow_ : headerSecondRow_;
  if (into->indexOf(headerTools_) >= 0) return;
  (fits ? headerSecondRow_ : headerRow_)->removeWidget(headerTools_);
  if (fits) {
    headerRow_->addWidget(headerTools_);
  } else {
    headerSecondRow_->insertWidget(0, headerTools_);  // before the row's stretch
  }
}

void DocumentView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  overlay_->setGeometry(viewerPage_->rect());
  placeHeaderTools();
  updateHeader();  // the name is elided to the new width
}

void DocumentView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    retranslate();
    retranslateBanner();
  }
  QWidget::changeEvent(event);
}

}  // namespace velmora::direzezoz
