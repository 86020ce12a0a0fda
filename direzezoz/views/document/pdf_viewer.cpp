/*
 * Shows a document's pages in one scrolled column, drawing their images in the background. Page
 * sizes in points are read once on opening; relayout() turns them, with the zoom and the width of
 * the view, into a scale and a top position for each page, and painting, hit tests and scrolling
 * all work from those. Any scroll or relayout leads to requestVisiblePages(), which trims the
 * cache and asks the render queue for what is missing; the queue's callback stores the image and
 * repaints. Indexes into the private containers start at 0, page numbers in signals, handlers and
 * public methods at 1. Fit page is a mode that setZoom() ends, so code that keeps it sets fitPage_
 * again afterwards.
 */
#include "views/document/pdf_viewer.hpp"

#include "services/page_render_queue.hpp"
#include "services/page_source.hpp"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace velmora::direzezoz {
namespace {

const QColor kBackground(0x8C, 0x8C, 0x8C);
constexpr int kMaxImageSide = 8192;  // a page image never exceeds this (deep zoom)
// Counted as the horizontal plus the vertical distance.
constexpr int kTapSlop = 4;          // pixels a tap may move and still be a tap
const QColor kFailedPage(0xBD, 0xBD, 0xBD);
const QColor kNoteText(0x30, 0x30, 0x30);

QString viewerText(const char* english) {
  return QCoreApplication::translate("PdfViewer", english);
}

}  // namespace

PdfViewer::PdfViewer(QWidget* parent) : QAbstractScrollArea(parent) {
  // An answer is used only if it has the size wanted now. A null image marks the page as failed
  // and drops its older image; a good one replaces whatever was cached.
  renderer_ = std::make_unique<PageRenderQueue>(
      this,
      [this](int page, QSize size, const QImage& image) {
        // Removed before the size test, because requestVisiblePages() skips pages that still count
        // as requested.
        requested_.remove(page);
        ++renderCount_;
        if (size != imageSizeFor(page)) {
          requestVisiblePages();  // the scale changed meanwhile
          return;
        }
        if (image.isNull()) {
          cache_.remove(page);
          failed_.insert(page);
        } else {
          failed_.remove(page);
          cache_.insert(page, image);
        }
        viewport()->update();
        emit pageRendered(page + 1);
      },
      kRenderBudget);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFocusPolicy(Qt::StrongFocus);
  // Keyboard focus given to the viewport goes to the viewer, whose keyPressEvent() handles the
  // keys.
  viewport()->setFocusProxy(this);
  // Moves are needed without a button held, for the hover handler.
  viewport()->setMouseTracking(true);
  // paintEvent() fills the whole viewport itself, so an automatic background would be painted for
  // nothing.
  viewport()->setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(40);
}

PdfViewer::~PdfViewer() {
  // The renderer goes first: no page arrives for a viewer half gone.
  renderer_.reset();
}

void PdfViewer::setDocumentBytes(const QByteArray& bytes, const QString& password) {
  if (bytes_.isSharedWith(bytes) || (bytes_ == bytes && (hasDocument() || !loadError_.isEmpty()))) {
    return;
  }
  renderer_->setDocument(nullptr);  // a render in progress keeps its own reference
  document_.reset();
  // The cache and both sets are keyed by page index alone; entries left over would be taken for
  // pages of the new document.
  cache_.clear();
  requested_.clear();
  failed_.clear();
  sizes_.clear();
  loadError_.clear();
  bytes_ = bytes;
  QString error;
  document_ = PageSource::open(bytes_, &error, password);
  if (document_) {
    // The sizes are copied so that layout and hit tests need only this vector. It stays empty when
    // opening fails, and the rest of the class then sees no pages.
    for (int page = 0; page < document_->pageCount(); ++page) {
      sizes_.push_back(document_->pagePointSize(page));
    }
  } else {
    loadError_ = error;
  }
  renderer_->setDocument(document_);
  // A selection begun on the old document has no page to end on.
  selecting_.reset();
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  relayout();
  // setZoom() switches the mode off, so it is switched on again after it.
  if (fitPage_ && hasDocument()) {
    // Fit page stays the way this view is read: the new first page fitted.
    setZoom(fitPageZoom());
    fitPage_ = true;
  }
  emit documentChanged();
}

bool PdfViewer::hasDocument() const { return document_ != nullptr && !sizes_.empty(); }

void PdfViewer::setRenderBudget(std::chrono::milliseconds budget) { renderer_->setBudget(budget); }

int PdfViewer::pageCount() const { return static_cast<int>(sizes_.size()); }

QSizeF PdfViewer::pageSize(int pageNumber) const {
  if (pageNumber < 1 || pageNumber > pageCount()) return {};
  return sizes_[static_cast<std::size_t>(pageNumber - 1)];
}

// Any direct choice of zoom ends fit page, even one that changes nothing else. Values outside the
// limits are clamped, and infinity or NaN is ignored.
void PdfViewer::setZoom(double zoom) {
  fitPage_ = false;
  if (!std::isfinite(zoom)) return;
  const double wanted = std::clamp(zoom, kMinZoom, kMaxZoom);
  if (wanted == zoom_) return;
  // The point of the document in the middle of the view stays there.
  const double middle = viewport()->height() / 2.0;
  // The anchor is the middle of the view as a fraction of the content. With a content height of
  // 2000, a view of 600 and a scroll value of 700 it is (700 + 300) / 2000 = 0.5; if the content
  // grows to 4000, the bar goes to 0.5 * 4000 - 300 = 1700. The lower bound of 1 avoids dividing
  // by zero when there is no content.
  const double before = std::max(1.0, contentHeight_);
  const double anchor = (verticalScrollBar()->value() + middle) / before;
  const double widthBefore = std::max(1.0, contentWidth_);
  const double anchorX = (horizontalScrollBar()->value() + viewport()->width() / 2.0) / widthBefore;
  zoom_ = wanted;
  // Must come before the bars are set: they clamp to their range, and the old range could cut the
  // new position short.
  relayout();
  verticalScrollBar()->setValue(static_cast<int>(std::lround(anchor * contentHeight_ - middle)));
  horizontalScrollBar()->setValue(
      static_cast<int>(std::lround(anchorX * contentWidth_ - viewport()->width() / 2.0)));
  emit zoomChanged(zoom_);
}

// Zoom 1 means the widest page fills the width, so the scale that fits the current page has to be
// converted. With a widest page of 800 points, a current page of 600 x 800 and 1000 x 700 pixels
// available, the scale is min(1.667, 0.875) = 0.875 and the zoom 0.875 * 800 / 1000 = 0.7. The cap
// of 1 keeps a narrow page from pushing the widest one out of the view. Without usable sizes the
// present zoom is returned.
double PdfViewer::fitPageZoom() const {
  const int page = std::max(1, currentPage_);
  if (page > pageCount()) return zoom_;
  double widest = 0;
  for (const QSizeF& size : sizes_) widest = std::max(widest, size.width());
  const QSizeF size = sizes_[static_cast<std::size_t>(page - 1)];
  if (widest <= 0 || size.isEmpty()) return zoom_;
  const double availableWidth = std::max(1, viewport()->width() - 2 * kPageGap);
  const double availableHeight = std::max(1, viewport()->height() - 2 * kPageGap);
  const double scale = std::min(availableWidth / size.width(), availableHeight / size.height());
  return std::min(1.0, scale * widest / availableWidth);
}

void PdfViewer::fitPage() {
  if (!hasDocument()) return;
  // Remembered first, because the relayout inside setZoom() can change currentPage_.
  const int page = std::max(1, currentPage_);
  setZoom(fitPageZoom());
  fitPage_ = true;
  scrollToPage(page);
}

// The scale is in pixels per point, and 100 % means true size: at 96 dpi a scale of 96 / 72 =
// 1.333 is 100 %, and a scale of 2 is 150 %.
double PdfViewer::zoomPercent() const {
  const double dpi = std::max(1.0, static_cast<double>(logicalDpiY()));
  return scale_ * 72.0 / dpi * 100.0;
}

void PdfViewer::setZoomPercent(double percent) {
  if (!hasDocument() || !std::isfinite(percent) || percent <= 0 || scale_ <= 0) return;
  // The scale is proportional to the zoom at a given width.
  const double dpi = std::max(1.0, static_cast<double>(logicalDpiY()));
  const double wantedScale = percent / 100.0 * dpi / 72.0;
  // With zoom 0.5 at scale 1 and 96 dpi, a wish for 150 % needs scale 2, so the zoom becomes 0.5 *
  // 2 / 1 = 1. setZoom() still clamps it, so the percentage reached may differ from the one asked
  // for.
  setZoom(zoom_ * wantedScale / scale_);
}

// Recomputes everything that depends on the zoom, the view's size or the document. Positions and
// content size are settled before the scroll ranges, since a changed range can move a bar and so
// call scrollContentsBy(), which reads them.
void PdfViewer::relayout() {
  double widest = 0;
  for (const QSizeF& size : sizes_) widest = std::max(widest, size.width());
  const double available = std::max(1, viewport()->width() - 2 * kPageGap);
  const double scaleBefore = scale_;
  // With a widest page of 600 points and 900 pixels available, zoom 1 gives 1.5 pixels per point.
  // One scale serves all pages, so narrower pages stay narrower. The gaps are in pixels and do not
  // grow with the zoom.
  scale_ = widest > 0 ? zoom_ * available / widest : 1.0;
  tops_.resize(sizes_.size());
  double y = kPageGap;
  for (std::size_t i = 0; i < sizes_.size(); ++i) {
    // The tops are in content pixels and increase strictly, which the binary searches in this
    // class depend on.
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
  // Images of another scale stay until their replacements arrive; a page
  // that failed at one scale is tried again at the next.
  failed_.clear();
  // Called here directly, because the bars report nothing when their values stay the same.
  requestVisiblePages();
  updateCurrentPage();
  viewport()->update();
  // Sent last, so that a listener finds the new layout complete.
  if (scale_ != scaleBefore) emit scaleChanged(scale_);
}

void PdfViewer::updateCurrentPage() {
  int current = 0;
  if (hasDocument()) {
    const double middle = verticalScrollBar()->value() + viewport()->height() / 2.0;
    // The last page whose top is above the middle of the view, or the first.
    const auto above = std::upper_bound(tops_.begin(), tops_.end(), middle) - tops_.begin();
    // The number of tops at or above the middle is already the page number from 1: with tops at
    // 10, 510 and 1010 and the middle at 600, two tops qualify, so page 2. In the gap over the
    // first page the count is 0 and is raised to 1.
    current = static_cast<int>(std::clamp<std::ptrdiff_t>(above, 1, pageCount()));
    // At the very end the last page is the current one, however short.
    if (verticalScrollBar()->value() >= verticalScrollBar()->maximum() &&
        verticalScrollBar()->maximum() > 0) {
      current = pageCount();
    }
  }
  // 0 stands for no document. The signal is sent only for a real change, so this can run at every
  // scroll step.
  if (current == currentPage_) return;
  currentPage_ = current;
  emit currentPageChanged(current);
}

// The image size in device pixels for the present scale; it decides whether a cached or arriving
// image is up to date.
QSize PdfViewer::imageSizeFor(int index) const {
  if (index < 0 || index >= pageCount()) return {};
  const qreal ratio = devicePixelRatioF();
  const QSizeF size = sizes_[static_cast<std::size_t>(index)] * scale_ * ratio;
  // Both sides shrink by the same factor: 4096 x 16384 becomes 2048 x 8192. paintEvent() stretches
  // such an image over the page's full rectangle.
  const double shrink = std::min(1.0, kMaxImageSide / std::max({size.width(), size.height(), 1.0}));
  return QSize(std::max(1, static_cast<int>(std::lround(size.width() * shrink))),
               std::max(1, static_cast<int>(std::lround(size.height() * shrink))));
}

// The indexes of the first and last page in view, both inclusive. Without pages the range ends
// before it starts, so loops over it do not run.
std::pair<int, int> PdfViewer::visibleRange() const {
  if (sizes_.empty()) return {-1, -2};
  const double top = verticalScrollBar()->value();
  const double bottom = top + viewport()->height();
  // The first page whose bottom is below the top edge.
  auto first = std::upper_bound(tops_.begin(), tops_.end(), top) - tops_.begin() - 1;
  // The search gives the last page whose top is at or above the view's top edge. That is -1 in the
  // gap over the first page, so it is raised to 0. With the edge in a later gap, the page before
  // the gap is included although none of it shows.
  first = std::max<std::ptrdiff_t>(first, 0);
  auto last = std::upper_bound(tops_.begin(), tops_.end(), bottom) - tops_.begin() - 1;
  // Never before first and never past the last page, even when the view is taller than the
  // content.
  last = std::clamp<std::ptrdiff_t>(last, first, static_cast<std::ptrdiff_t>(sizes_.size()) - 1);
  return {static_cast<int>(first), static_cast<int>(last)};
}

// One page on each side of the view is prepared as well, so a short scroll finds its image ready.
// It can be called at any time, as pages already up to date or on their way are skipped.
void PdfViewer::requestVisiblePages() {
  if (!hasDocument()) return;
  const auto [first, last] = visibleRange();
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
  // The queue was told to drop these pages, so they must be forgotten here too, or they would not
  // be requested when they come back into view.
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
    // An image of another size does not count as done, but it stays in the cache to be painted
    // until the new one arrives.
    if (cached != cache_.cend() && cached->size() == wanted) continue;
    // A failed page is not tried again on every scroll; relayout() clears failed_ and so allows
    // another attempt.
    if (requested_.contains(page) || failed_.contains(page)) continue;
    requested_.insert(page);
    renderer_->request(page, wanted);
  }
}

bool PdfViewer::isPageCached(int pageNumber) const {
  const auto cached = cache_.constFind(pageNumber - 1);
  // An image left from another scale does not count, although it may be what is painted just now.
  return cached != cache_.cend() && cached->size() == imageSizeFor(pageNumber - 1);
}

bool PdfViewer::isPageFailed(int pageNumber) const { return failed_.contains(pageNumber - 1); }

int PdfViewer::stuckRenders() const { return renderer_->stuckWorkers(); }

// In viewport pixels, so the result moves with both scroll bars and is valid only until the next
// scroll or relayout. An unknown page gives an empty rectangle.
QRectF PdfViewer::pageRect(int pageNumber) const {
  if (pageNumber < 1 || pageNumber > pageCount()) return {};
  const auto index = static_cast<std::size_t>(pageNumber - 1);
  const QSizeF size = sizes_[index] * scale_;
  const double viewWidth = viewport()->width();
  double x;
  // Uses the same rounding as the horizontal range in relayout(), so a page is centred in the view
  // exactly when there is nothing to scroll sideways.
  if (std::lround(contentWidth_) <= viewport()->width()) {
    x = (viewWidth - size.width()) / 2;
  } else {
    // Otherwise it is centred within the content and moved by the scroll value. A page of 600 in
    // content 1000 wide with gaps of 10 starts at 10 + (1000 - 20 - 600) / 2 = 200, less the
    // scroll value.
    x = kPageGap + (contentWidth_ - 2 * kPageGap - size.width()) / 2 -
        horizontalScrollBar()->value();
  }
  return QRectF(QPointF(x, tops_[index] - verticalScrollBar()->value()), size);
}

// Answers with the page, the point on it in page points from its top left corner, and the page's
// size. The background and the gaps between pages give nothing.
std::optional<PdfViewer::PageHit> PdfViewer::pageAt(QPoint viewportPosition) const {
  if (!hasDocument()) return std::nullopt;
  const auto [first, last] = visibleRange();
  for (int index = first; index <= last; ++index) {
    const QRectF rect = pageRect(index + 1);
    if (!rect.contains(viewportPosition)) continue;
    const QPointF point = (QPointF(viewportPosition) - rect.topLeft()) / scale_;
    return PageHit{index + 1, point, sizes_[static_cast<std::size_t>(index)]};
  }
  return std::nullopt;
}

void PdfViewer::scrollToPage(int pageNumber) {
  // The gap above the page is left in view; for page 1 this is scroll value 0.
  if (pageNumber < 1 || pageNumber > pageCount()) return;
  verticalScrollBar()->setValue(
      static_cast<int>(tops_[static_cast<std::size_t>(pageNumber - 1)] - kPageGap));
}

void PdfViewer::scrollToPosition(int pageNumber, std::optional<double> top,
                                 std::optional<double> left) {
  if (pageNumber < 1 || pageNumber > pageCount()) return;
  const auto index = static_cast<std::size_t>(pageNumber - 1);
  const double pageTop = tops_[index];
  // A given position is clamped to the page, so a bookmark pointing outside it still lands on it:
  // 900 on a page 842 high counts as 842. Without one the view goes to the page's top with its
  // gap, as in scrollToPage().
  verticalScrollBar()->setValue(static_cast<int>(
      std::lround(top ? pageTop + std::clamp(*top, 0.0, sizes_[index].height()) * scale_
                      : pageTop - kPageGap)));
  // Nothing to do when the whole width is in view. The page's left edge is worked out as in
  // pageRect(), but without the scroll value, since the bar takes content positions.
  if (left && horizontalScrollBar()->maximum() > 0) {
    const double pageLeft =
        kPageGap + (contentWidth_ - 2 * kPageGap - sizes_[index].width() * scale_) / 2;
    horizontalScrollBar()->setValue(static_cast<int>(
        std::lround(pageLeft + std::clamp(*left, 0.0, sizes_[index].width()) * scale_)));
  }
}

// The region is in page points. Each axis moves on its own and only as far as needed, so a region
// already in view leaves the view still.
void PdfViewer::scrollToRegion(int pageNumber, const QRectF& region) {
  if (pageNumber < 1 || pageNumber > pageCount()) return;
  const QRectF page = pageRect(pageNumber);
  const QRectF wanted(page.topLeft() + region.topLeft() * scale_, region.size() * scale_);
  const QRectF view(viewport()->rect());
  const auto scrollAxis = [](QScrollBar* bar, double start, double end, double length) {
    // In a small view a fixed margin would leave no room, so it is at most a quarter: 48 for a
    // length of 600, but 25 for 100.
    const double margin = std::min(48.0, length / 4);
    if (start >= margin && end <= length - margin) return;  // in view already
    double shift;
    if (end - start > length - 2 * margin) {
      // Too long to fit between the margins: its beginning is shown and its end may be cut off.
      shift = start - margin;
    } else if (start < -length || end > 2 * length) {
      shift = (start + end) / 2 - length / 2;  // far off: in the middle
    } else if (start < margin) {
      shift = start - margin;
    } else {
      // Moves just enough: in a view of 600, a region from 580 to 640 needs 640 - (600 - 48) = 88
      // pixels.
      shift = end - (length - margin);
    }
    // start and end are relative to the view, so the shift is added to the present value; the bar
    // clamps the sum.
    bar->setValue(bar->value() + static_cast<int>(std::lround(shift)));
  };
  scrollAxis(verticalScrollBar(), wanted.top(), wanted.bottom(), view.height());
  scrollAxis(horizontalScrollBar(), wanted.left(), wanted.right(), view.width());
}

void PdfViewer::setTextSelectionMode(bool on) {
  selectionMode_ = on;
  // A drag begun in the other mode is given up, and the handler gets no finishing call for it.
  selecting_.reset();
}

// Needs selecting_ to be set. It holds the page and the starting point in page points, so a scroll
// or zoom during the drag does not move the start.
void PdfViewer::dragSelection(QPoint viewportPosition, bool finished) {
  const int pageNumber = selecting_->first;
  const QRectF page = pageRect(pageNumber);
  // The selection stays on its page, however far the pointer goes.
  const QPointF clamped(std::clamp<double>(viewportPosition.x(), page.left(), page.right()),
                        std::clamp<double>(viewportPosition.y(), page.top(), page.bottom()));
  const QPointF point = (clamped - page.topLeft()) / scale_;
  // Dragging up or to the left would give negative sizes; normalized() swaps the corners.
  const QRectF region = QRectF(selecting_->second, point).normalized();
  // Cleared before the handler runs, so a handler that calls back into the viewer finds no drag in
  // progress.
  if (finished) selecting_.reset();
  if (selectionHandler_) selectionHandler_(pageNumber, region, finished);
}

void PdfViewer::paintNote(QPainter& painter, const QRectF& rect, const QString& text) const {
  painter.save();
  painter.setPen(kNoteText);
  painter.drawText(rect.adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap, text);
  painter.restore();
}

void PdfViewer::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), kBackground);
  if (!hasDocument()) {
    if (!loadError_.isEmpty()) {
      paintNote(painter, viewport()->rect(),
                viewerText("This document cannot be shown: %1.").arg(loadError_));
    }
    return;
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const auto [first, last] = visibleRange();
  for (int index = first; index <= last; ++index) {
    const QRectF rect = pageRect(index + 1);
    // A failed page gets neither an image nor an overlay, just the note.
    if (failed_.contains(index)) {
      painter.fillRect(rect, kFailedPage);
      paintNote(painter, rect, viewerText("Page %1 could not be displayed.").arg(index + 1));
      continue;
    }
    // Until its image arrives a page is blank paper.
    painter.fillRect(rect, Qt::white);
    const auto cached = cache_.constFind(index);
    // Whatever is cached is stretched to the page, so after a zoom the older image serves, less
    // sharp, until the new one comes.
    if (cached != cache_.cend()) painter.drawImage(rect, *cached);
    if (overlayPainter_) {
      painter.save();
      // What is drawn over a page stays on it: a box the helper put far off
      // the page lights neither the gap nor the next page.
      painter.setClipRect(rect, Qt::IntersectClip);
      overlayPainter_(painter, index + 1, rect);
      painter.restore();
    }
  }
}

// The scale depends on the view's width, so each new size needs a new layout, even at the same
// zoom.
void PdfViewer::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  if (fitPage_ && hasDocument()) {
    // Fit page is kept: the page fitted again to the new size.
    const int page = std::max(1, currentPage_);
    // Done here as well as in setZoom(), which returns early when the zoom stays the same although
    // the width has changed.
    relayout();
    const double fitted = fitPageZoom();
    if (fitted != zoom_) setZoom(fitted);
    fitPage_ = true;
    scrollToPage(page);
    return;
  }
  relayout();
}

// The base class is not called and no pixels are moved; the pages are painted anew at their new
// positions.
void PdfViewer::scrollContentsBy(int, int) {
  requestVisiblePages();
  updateCurrentPage();
  viewport()->update();
}

void PdfViewer::wheelEvent(QWheelEvent* event) {
  if (!(event->modifiers() & Qt::ControlModifier)) {
    QAbstractScrollArea::wheelEvent(event);
    return;
  }
  // Ctrl + wheel zooms, one step for each notch (120 units) turned.
  const int notches = event->angleDelta().y() / 120;
  // The division cuts towards zero: a turn of -240 zooms out twice, while 60 gives 0 and leaves
  // the zoom alone.
  if (notches > 0) {
    for (int i = 0; i < notches; ++i) zoomIn();
  } else if (notches < 0) {
    for (int i = 0; i < -notches; ++i) zoomOut();
  }
  // Accepted even when no step came of it, so that the event does not go on to a parent that might
  // scroll.
  event->accept();
}

void PdfViewer::keyPressEvent(QKeyEvent* event) {
  // The handler has the first say, before the viewer's own keys and the modifier test.
  if (keyHandler_ && keyHandler_(*event)) {
    event->accept();
    return;
  }
  QScrollBar* vertical = verticalScrollBar();
  QScrollBar* horizontal = horizontalScrollBar();
  // Shortcuts with these modifiers are not the viewer's; Shift is not among them, so Shift + Space
  // pages down like Space.
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  switch (event->key()) {
    case Qt::Key_PageUp:
      vertical->triggerAction(QAbstractSlider::SliderPageStepSub);
      break;
    case Qt::Key_PageDown:
    case Qt::Key_Space:
      vertical->triggerAction(QAbstractSlider::SliderPageStepAdd);
      break;
    case Qt::Key_Home:
      vertical->triggerAction(QAbstractSlider::SliderToMinimum);
      break;
    case Qt::Key_End:
      vertical->triggerAction(QAbstractSlider::SliderToMaximum);
      break;
    case Qt::Key_Up:
      vertical->triggerAction(QAbstractSlider::SliderSingleStepSub);
      break;
    case Qt::Key_Down:
      vertical->triggerAction(QAbstractSlider::SliderSingleStepAdd);
      break;
    case Qt::Key_Left:
      horizontal->triggerAction(QAbstractSlider::SliderSingleStepSub);
      break;
    case Qt::Key_Right:
      horizontal->triggerAction(QAbstractSlider::SliderSingleStepAdd);
      break;
    default:
      QAbstractScrollArea::keyPressEvent(event);
      // Returns without accepting, so the base class decides whether a key unknown here goes on to
      // the parent.
      return;
  }
  event->accept();
}

void PdfViewer::changeEvent(QEvent* event) {
  // The notes on failed pages are painted in the interface's language.
  if (event->type() == QEvent::LanguageChange) viewport()->update();
  QAbstractScrollArea::changeEvent(event);
}

void PdfViewer::mousePressEvent(QMouseEvent* event) {
  const bool selects = event->modifiers().testFlag(Qt::ShiftModifier) || selectionMode_;
  if (event->button() == Qt::LeftButton && selects && !doubleClicked_ && selectionHandler_) {
    // A press beside the pages starts no selection and falls through to be treated as a possible
    // tap.
    if (const auto hit = pageAt(event->position().toPoint())) {
      // A selection, not a tap: the badge's ghost steps aside meanwhile.
      pressAt_.reset();
      selecting_ = std::pair{hit->pageNumber, hit->point};
      if (hoverHandler_) hoverHandler_(std::nullopt);
      // Reports an empty region at the starting point at once, so the handler knows of the
      // selection before the first move.
      dragSelection(event->position().toPoint(), false);
      QAbstractScrollArea::mousePressEvent(event);
      return;
    }
  }
  if (event->button() == Qt::LeftButton && !doubleClicked_) {
    pressAt_ = event->position().toPoint();
  } else {
    // Another button, or a press within a double click, cancels a tap that was waiting for its
    // release.
    pressAt_.reset();
  }
  QAbstractScrollArea::mousePressEvent(event);
}

void PdfViewer::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second click of a double click is not a tap.
  doubleClicked_ = true;
  // Qt sends press, release, double click, release. The first release may already have counted as
  // a tap; doubleClicked_ lasts until the second one and keeps it from being another.
  pressAt_.reset();
  QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void PdfViewer::mouseReleaseEvent(QMouseEvent* event) {
  // Only the left button ends a selection; releasing another one during the drag goes on below,
  // where pressAt_ is empty and no tap results.
  if (selecting_ && event->button() == Qt::LeftButton) {
    doubleClicked_ = false;
    dragSelection(event->position().toPoint(), true);
    QAbstractScrollArea::mouseReleaseEvent(event);
    return;
  }
  const bool wasDouble = doubleClicked_;
  doubleClicked_ = false;
  if (!wasDouble && pressAt_ && event->button() == Qt::LeftButton &&
      (event->position().toPoint() - *pressAt_).manhattanLength() <= kTapSlop && tapHandler_) {
    // The tap is reported where the button went down, not where it came up. A move of 3 across and
    // 1 down makes 4 and is still a tap; 3 and 2 make 5 and are not.
    tapHandler_(*pressAt_);
  }
  pressAt_.reset();
  QAbstractScrollArea::mouseReleaseEvent(event);
}

void PdfViewer::mouseMoveEvent(QMouseEvent* event) {
  // While selecting, the hover handler is left out; it was told at the press that nothing is under
  // the pointer.
  if (selecting_) {
    dragSelection(event->position().toPoint(), false);
    QAbstractScrollArea::mouseMoveEvent(event);
    return;
  }
  if (hoverHandler_) hoverHandler_(event->position().toPoint());
  QAbstractScrollArea::mouseMoveEvent(event);
}

void PdfViewer::leaveEvent(QEvent* event) {
  if (hoverHandler_) hoverHandler_(std::nullopt);
  QAbstractScrollArea::leaveEvent(event);
}

bool PdfViewer::viewportEvent(QEvent* event) {
  // The viewport is a widget of its own, and its events come through here, so the pointer leaving
  // it is caught even when it only moves onto a scroll bar.
  if (event->type() == QEvent::Leave && hoverHandler_) hoverHandler_(std::nullopt);
  return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace velmora::direzezoz
