/*
 * Stacks the pages of a PDF in one scrollable column and paints them from a cache of rendered
 * images. relayout turns page sizes and zoom into a scale, page tops and scroll ranges; painting,
 * hit testing and requests read these, so it follows a change of document, zoom or viewport size.
 * Scrolling or a new layout runs requestVisiblePages, which trims the cache and queues the images
 * it lacks, and the renderer's callback stores each one and repaints. Page numbers are 1-based in
 * the public methods and signals, 0-based inside.
 */
#include "document/pdf_viewer.hpp"

#include "document/page_render_queue.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPdfDocument>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace velmora::direzezoz {
namespace {

const QColor kBackground(0x8C, 0x8C, 0x8C);
constexpr int kMaxImageSide = 8192;  // a page image never exceeds this (deep zoom)
constexpr int kTapSlop = 4;          // pixels a tap may move and still be a tap

}  // namespace

PdfViewer::PdfViewer(QWidget* parent)
    : QAbstractScrollArea(parent), document_(new QPdfDocument(this)) {
  renderer_ = std::make_unique<PageRenderQueue>(
      this, [this](int page, QSize size, const QImage& image) {
        // Removed before the size check, because requestVisiblePages skips pages still listed here
        // and would not ask again at the new scale.
        requested_.remove(page);
        ++renderCount_;
        if (size != imageSizeFor(page)) {
          requestVisiblePages();  // the scale changed meanwhile
          return;
        }
        cache_.insert(page, image);
        viewport()->update();
        emit pageRendered(page + 1);
      });
  // Always shown, so that a change of content height cannot alter the viewport width, from which
  // relayout derives the scale.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Without tracking, move events come only while a button is held, and hovering would go
  // unnoticed.
  viewport()->setMouseTracking(true);
  // paintEvent fills the whole viewport itself.
  viewport()->setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(40);
}

PdfViewer::~PdfViewer() {
  // The render thread is joined before the document goes.
  renderer_.reset();
}

void PdfViewer::setDocumentBytes(const QByteArray& bytes) {
  if (bytes_.isSharedWith(bytes) || (bytes_ == bytes && hasDocument())) return;
  // The renderer must let go of the document before it is closed, and the document of buffer_
  // before the buffer gets new data. QBuffer ignores setData while open, hence the close first.
  renderer_->setDocument(nullptr);  // waits for a render in progress
  document_->close();
  buffer_.close();
  cache_.clear();
  requested_.clear();
  bytes_ = bytes;
  buffer_.setData(bytes_);
  buffer_.open(QIODevice::ReadOnly);
  document_->load(&buffer_);
  renderer_->setDocument(document_);
  // A load that yields no pages leaves this empty, and hasDocument then answers false.
  sizes_.clear();
  for (int page = 0; page < document_->pageCount(); ++page) {
    sizes_.push_back(document_->pagePointSize(page));
  }
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  relayout();
}

bool PdfViewer::hasDocument() const {
  return document_->status() == QPdfDocument::Status::Ready && !sizes_.empty();
}

int PdfViewer::pageCount() const { return static_cast<int>(sizes_.size()); }

QSizeF PdfViewer::pageSize(int pageNumber) const {
  if (pageNumber < 1 || pageNumber > pageCount()) return {};
  return sizes_[static_cast<std::size_t>(pageNumber - 1)];
}

void PdfViewer::setZoom(double zoom) {
  zoom_ = std::clamp(zoom, 0.1, 8.0);
  relayout();
}

// With a 616 px viewport, zoom 1 and two pages of 600 x 800 points, 600 px are available and the
// scale is 1. The tops are 8 and 816, the content is 1624 high and 616 wide, and the horizontal
// range is 0. Tops and scale come before the scroll bars, since a changed range can move the value
// and call scrollContentsBy at once.
void PdfViewer::relayout() {
  double widest = 0;
  for (const QSizeF& size : sizes_) widest = std::max(widest, size.width());
  const double available = std::max(1, viewport()->width() - 2 * kPageGap);
  scale_ = widest > 0 ? zoom_ * available / widest : 1.0;
  tops_.resize(sizes_.size());
  double y = kPageGap;
  for (std::size_t i = 0; i < sizes_.size(); ++i) {
    tops_[i] = y;
    y += sizes_[i].height() * scale_ + kPageGap;
  }
  contentHeight_ = sizes_.empty() ? 0 : y;
  contentWidth_ = widest * scale_ + 2 * kPageGap;
  verticalScrollBar()->setPageStep(viewport()->height());
  verticalScrollBar()->setRange(
      0, std::max(0, static_cast<int>(std::ceil(contentHeight_)) - viewport()->height()));
  horizontalScrollBar()->setPageStep(viewport()->width());
  // Rounded, not raised: at fit-width a hair of rounding must not give a bar.
  horizontalScrollBar()->setRange(
      0, std::max(0, static_cast<int>(std::lround(contentWidth_)) - viewport()->width()));
  // Images of another scale stay until their replacements arrive.
  requestVisiblePages();
  viewport()->update();
}

QSize PdfViewer::imageSizeFor(int index) const {
  if (index < 0 || index >= pageCount()) return {};
  const qreal ratio = devicePixelRatioF();
  const QSizeF size = sizes_[static_cast<std::size_t>(index)] * scale_ * ratio;
  // Both sides shrink by one factor, which keeps the proportions: 4096 x 16384 becomes 2048 x
  // 8192. paintEvent stretches the smaller image back over the page.
  const double shrink =
      std::min(1.0, kMaxImageSide / std::max({size.width(), size.height(), 1.0}));
  return QSize(std::max(1, static_cast<int>(std::lround(size.width() * shrink))),
               std::max(1, static_cast<int>(std::lround(size.height() * shrink))));
}

std::pair<int, int> PdfViewer::visibleRange() const {
  // An inverted pair, so a loop from first to last runs zero times.
  if (sizes_.empty()) return {-1, -2};
  const double top = verticalScrollBar()->value();
  const double bottom = top + viewport()->height();
  // The first page whose bottom is below the top edge.
  auto first = std::upper_bound(tops_.begin(), tops_.end(), top) - tops_.begin() - 1;
  // Above the first top the search gives -1. The gap under a page counts as that page: with tops 8
  // and 816, a top edge of 810 still gives index 0.
  first = std::max<std::ptrdiff_t>(first, 0);
  auto last = std::upper_bound(tops_.begin(), tops_.end(), bottom) - tops_.begin() - 1;
  // A viewport that ends above the first page would give a last below first.
  last = std::clamp<std::ptrdiff_t>(last, first, static_cast<std::ptrdiff_t>(sizes_.size()) - 1);
  return {static_cast<int>(first), static_cast<int>(last)};
}

void PdfViewer::requestVisiblePages() {
  if (!hasDocument()) return;
  const auto [first, last] = visibleRange();
  // One neighbour on each side: with pages 3 to 4 visible out of 10, 2 to 5 are kept.
  const int keepFirst = std::max(0, first - 1);
  const int keepLast = std::min(pageCount() - 1, last + 1);
  // The cache holds the visible pages and their neighbours only.
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (it.key() < keepFirst || it.key() > keepLast) {
      it = cache_.erase(it);
    } else {
      ++it;
    }
  }
  renderer_->keepOnly(keepFirst, keepLast);
  // Has to follow keepOnly: a page dropped from the queue but still listed here would never be
  // requested again after scrolling back.
  for (auto it = requested_.begin(); it != requested_.end();) {
    if (*it < keepFirst || *it > keepLast) {
      it = requested_.erase(it);
    } else {
      ++it;
    }
  }
  for (int page = keepFirst; page <= keepLast; ++page) {
    const QSize wanted = imageSizeFor(page);
    const auto cached = cache_.constFind(page);
    // An image of another size is requested anew but stays cached, so the page is not blank
    // meanwhile.
    if (cached != cache_.cend() && cached->size() == wanted) continue;
    // One request per page at a time. If its size is outdated on arrival, the callback asks again.
    if (requested_.contains(page)) continue;
    requested_.insert(page);
    renderer_->request(page, wanted);
  }
}

bool PdfViewer::isPageCached(int pageNumber) const {
  const auto cached = cache_.constFind(pageNumber - 1);
  return cached != cache_.cend() && cached->size() == imageSizeFor(pageNumber - 1);
}

QRectF PdfViewer::pageRect(int pageNumber) const {
  if (pageNumber < 1 || pageNumber > pageCount()) return {};
  const auto index = static_cast<std::size_t>(pageNumber - 1);
  const QSizeF size = sizes_[index] * scale_;
  const double viewWidth = viewport()->width();
  double x;
  // The same rounding as the horizontal range in relayout, so pages are centred in the viewport
  // exactly when there is nothing to scroll. Otherwise they are centred on the widest page.
  if (std::lround(contentWidth_) <= viewport()->width()) {
    x = (viewWidth - size.width()) / 2;
  } else {
    x = kPageGap + (contentWidth_ - 2 * kPageGap - size.width()) / 2 -
        horizontalScrollBar()->value();
  }
  return QRectF(QPointF(x, tops_[index] - verticalScrollBar()->value()), size);
}

std::optional<PdfViewer::PageHit> PdfViewer::pageAt(QPoint viewportPosition) const {
  if (!hasDocument()) return std::nullopt;
  const auto [first, last] = visibleRange();
  for (int index = first; index <= last; ++index) {
    const QRectF rect = pageRect(index + 1);
    if (!rect.contains(viewportPosition)) continue;
    // Viewport pixels to page points: at scale 2, a spot 100 px right of and 50 px below the
    // corner is (50, 25). A position in a gap hits no page.
    const QPointF point = (QPointF(viewportPosition) - rect.topLeft()) / scale_;
    return PageHit{index + 1, point, sizes_[static_cast<std::size_t>(index)]};
  }
  return std::nullopt;
}

void PdfViewer::scrollToPage(int pageNumber) {
  if (pageNumber < 1 || pageNumber > pageCount()) return;
  // Leaves the gap visible above the page. The scroll bar limits the value, so the last pages may
  // not reach the top.
  verticalScrollBar()->setValue(
      static_cast<int>(tops_[static_cast<std::size_t>(pageNumber - 1)] - kPageGap));
}

void PdfViewer::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), kBackground);
  if (!hasDocument()) return;
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const auto [first, last] = visibleRange();
  for (int index = first; index <= last; ++index) {
    const QRectF rect = pageRect(index + 1);
    // Pages are rendered on transparency: paper first.
    painter.fillRect(rect, Qt::white);
    const auto cached = cache_.constFind(index);
    if (cached != cache_.cend()) painter.drawImage(rect, *cached);
    if (overlayPainter_) {
      // Keeps the overlay's pen, clip or transform from leaking into the next page.
      painter.save();
      overlayPainter_(painter, index + 1, rect);
      painter.restore();
    }
  }
}

void PdfViewer::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  relayout();
}

// No pixels are moved: pageRect subtracts the scroll values, so a repaint puts everything in
// place.
void PdfViewer::scrollContentsBy(int, int) {
  requestVisiblePages();
  viewport()->update();
}

void PdfViewer::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && !doubleClicked_) {
    pressAt_ = event->position().toPoint();
  } else {
    // Another button pressed in between cancels the tap.
    pressAt_.reset();
  }
  QAbstractScrollArea::mousePressEvent(event);
}

void PdfViewer::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second click of a double click is not a tap.
  doubleClicked_ = true;
  pressAt_.reset();
  QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void PdfViewer::mouseReleaseEvent(QMouseEvent* event) {
  // Qt sends press, release, double click, release. The flag is cleared at the last release, so
  // the next press can be a tap again.
  const bool wasDouble = doubleClicked_;
  doubleClicked_ = false;
  // The distance is |dx| + |dy|: a move of (3, 1) is still a tap, (3, 2) is not. The handler gets
  // the press position.
  if (!wasDouble && pressAt_ && event->button() == Qt::LeftButton &&
      (event->position().toPoint() - *pressAt_).manhattanLength() <= kTapSlop && tapHandler_) {
    tapHandler_(*pressAt_);
  }
  pressAt_.reset();
  QAbstractScrollArea::mouseReleaseEvent(event);
}

void PdfViewer::mouseMoveEvent(QMouseEvent* event) {
  if (hoverHandler_) hoverHandler_(event->position().toPoint());
  QAbstractScrollArea::mouseMoveEvent(event);
}

void PdfViewer::leaveEvent(QEvent* event) {
  if (hoverHandler_) hoverHandler_(std::nullopt);
  QAbstractScrollArea::leaveEvent(event);
}

bool PdfViewer::viewportEvent(QEvent* event) {
  // The viewport is a child widget: moving from it onto a scroll bar leaves the viewport but not
  // the viewer, so leaveEvent alone would miss it. The handler may hear of one departure twice.
  if (event->type() == QEvent::Leave && hoverHandler_) hoverHandler_(std::nullopt);
  return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace velmora::direzezoz
