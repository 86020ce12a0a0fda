#pragma once

// The document viewer: the pages of a PDF one under another, 8 px apart on
// grey, fitted to the width (times a zoom factor), scrolled vertically. Pages
// are drawn as PDF readers draw them (forms, annotations and signature
// appearances included) on a worker thread into a cache of the visible pages
// and their neighbours; overlays are painted over the cached images, so a
// pointer move that changes an overlay repaints and never re-renders a page.
// A page that cannot be drawn (in time) shows grey with a note; bytes that
// cannot be shown at all give `loadError`.
//
// Keys when it has focus: PgUp, PgDn, Home, End and the arrows scroll.
//
// The pointer: a tap (and a plain drag) belongs to the tap handler, where
// the badge is placed; Shift + drag, or any drag in text selection mode,
// draws a selection rectangle on the page it started on and tells the
// selection handler.
//
// Page points are those of the visible page (crop box, rotation applied),
// measured from its top-left corner with y downwards: the convention the
// signing engine places its badge in.

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QPointF>
#include <QSet>
#include <QSizeF>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QKeyEvent;

namespace velmora::direzezoz {

class PageSource;

class PdfViewer : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int kPageGap = 8;
  static constexpr double kMinZoom = 0.25;
  static constexpr double kMaxZoom = 8.0;
  static constexpr double kZoomStep = 1.25;
  // How long one page may take to draw before it shows as one that could not be.
  static constexpr std::chrono::milliseconds kRenderBudget{5000};

  struct PageHit {
    int pageNumber = 0;  // from 1
    QPointF point;       // PDF points from the visible page's top-left corner, y down
    QSizeF pageSize;     // the visible page in points
  };
  using OverlayPainter = std::function<void(QPainter&, int pageNumber, const QRectF& pageRect)>;
  // A plain single tap at a viewport position; true when it was used.
  using TapHandler = std::function<bool(QPoint position)>;
  // The pointer moved over the viewport (absent when it left).
  using HoverHandler = std::function<void(std::optional<QPoint> position)>;
  // A key pressed in the viewer, offered before the viewer's own keys; true when used.
  using KeyHandler = std::function<bool(const QKeyEvent& event)>;
  // A selection drag on a page: the rectangle in page points from where it
  // started to the pointer (kept on that page); `finished` at the release.
  using SelectionHandler = std::function<void(int pageNumber, const QRectF& region, bool finished)>;

  explicit PdfViewer(QWidget* parent = nullptr);
  ~PdfViewer() override;

  // Shows these bytes (kept by the viewer), opened with `password` when the
  // file is protected; the same bytes again change nothing.
  void setDocumentBytes(const QByteArray& bytes, const QString& password = {});
  bool hasDocument() const;
  // Where the pages on show come from (null without a document): the text
  // of the same pages is read from it.
  std::shared_ptr<const PageSource> pageSource() const { return document_; }
  // The bytes on show.
  const QByteArray& documentBytes() const { return bytes_; }
  // Why the last bytes given could not be shown; empty when they were.
  QString loadError() const { return loadError_; }
  int pageCount() const;
  QSizeF pageSize(int pageNumber) const;
  void setZoom(double zoom);  // 1 = the widest page fills the width
  double zoom() const { return zoom_; }
  void zoomIn() { setZoom(zoom_ * kZoomStep); }
  void zoomOut() { setZoom(zoom_ / kZoomStep); }
  void fitWidth() { setZoom(1.0); }
  // The whole current page in view, its top at the top; kept as the view
  // is resized until the zoom is changed another way. Never wider than fit
  // width: a page narrower than the widest is not given a sideways bar.
  void fitPage();
  bool fitsPage() const { return fitPage_; }
  // The zoom as readers give it: 100 is the page at its true size on this
  // screen (its logical DPI), changing with the width as the zoom is kept.
  double zoomPercent() const;
  // Clamped to kMinZoom..kMaxZoom (of the fit-width zoom).
  void setZoomPercent(double percent);
  // The page in the middle of the view (from 1; 0 without a document).
  int currentPage() const { return currentPage_; }
  // Pages drawn from now on may take this long (tests shorten it).
  void setRenderBudget(std::chrono::milliseconds budget);

  std::optional<PageHit> pageAt(QPoint viewportPosition) const;
  // The page's rectangle in viewport coordinates.
  QRectF pageRect(int pageNumber) const;
  double scale() const { return scale_; }
  void scrollToPage(int pageNumber);
  // A destination on a page (page points): `top` at the top of the view,
  // `left` at its left edge where the page is wider than the view; without
  // `top`, the page's top.
  void scrollToPosition(int pageNumber, std::optional<double> top,
                        std::optional<double> left = std::nullopt);
  // Scrolls as little as it takes to show `region` (page points) whole, or
  // its start when it is larger than the view; centred when it was far off.
  void scrollToRegion(int pageNumber, const QRectF& region);
  // Every drag selects text, a plain one too; a tap then selects nothing
  // and places no badge.
  void setTextSelectionMode(bool on);
  bool textSelectionMode() const { return selectionMode_; }

  void setOverlayPainter(OverlayPainter painter) { overlayPainter_ = std::move(painter); }
  void setTapHandler(TapHandler handler) { tapHandler_ = std::move(handler); }
  void setHoverHandler(HoverHandler handler) { hoverHandler_ = std::move(handler); }
  void setKeyHandler(KeyHandler handler) { keyHandler_ = std::move(handler); }
  void setSelectionHandler(SelectionHandler handler) { selectionHandler_ = std::move(handler); }
  // Repaints the overlays (and the cached pages under them).
  void refreshOverlays() { viewport()->update(); }

  // For tests and benchmarks: pages rendered so far and whether a page's image
  // for the current scale is in the cache.
  int renderCount() const { return renderCount_; }
  bool isPageCached(int pageNumber) const;
  // The page could not be drawn: it shows grey with a note.
  bool isPageFailed(int pageNumber) const;
  // Renders abandoned while stuck on a hostile page and still running.
  int stuckRenders() const;

 signals:
  // Also for a page that could not be drawn (then isPageFailed).
  void pageRendered(int pageNumber);
  void currentPageChanged(int pageNumber);
  // Other bytes are on show (or none): the pages and their source changed.
  void documentChanged();
  void zoomChanged(double zoom);
  // Pixels per point changed: a new zoom or another width (zoomPercent moved).
  void scaleChanged(double scale);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void relayout();
  double fitPageZoom() const;
  void requestVisiblePages();
  QSize imageSizeFor(int index) const;
  std::pair<int, int> visibleRange() const;  // 0-based, inclusive; (-1, -2) when none
  void updateCurrentPage();
  void paintNote(QPainter& painter, const QRectF& rect, const QString& text) const;
  void dragSelection(QPoint viewportPosition, bool finished);

  std::shared_ptr<const PageSource> document_;
  QByteArray bytes_;
  QString loadError_;
  int currentPage_ = 0;
  double zoom_ = 1.0;
  bool fitPage_ = false;
  double scale_ = 1.0;
  std::vector<QSizeF> sizes_;  // points
  std::vector<double> tops_;   // content y of each page, pixels
  double contentHeight_ = 0;
  double contentWidth_ = 0;
  QHash<int, QImage> cache_;  // by 0-based page
  QSet<int> requested_;
  QSet<int> failed_;  // pages that could not be drawn at the current scale
  int renderCount_ = 0;
  std::unique_ptr<class PageRenderQueue> renderer_;  // last but the handlers: joined first
  OverlayPainter overlayPainter_;
  TapHandler tapHandler_;
  HoverHandler hoverHandler_;
  KeyHandler keyHandler_;
  SelectionHandler selectionHandler_;
  std::optional<QPoint> pressAt_;
  bool doubleClicked_ = false;
  bool selectionMode_ = false;
  // A selection being dragged: its page and where it started, page points.
  std::optional<std::pair<int, QPointF>> selecting_;
};

}  // namespace velmora::direzezoz
