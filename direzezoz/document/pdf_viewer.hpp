#pragma once

// The document viewer: the pages of a PDF one under another, 8 px apart on
// grey, fitted to the width (times a zoom factor), scrolled vertically. Pages
// render on QtPdf's worker thread into a cache of the visible pages and their
// neighbours; overlays are painted over the cached images, so a pointer move
// that changes an overlay repaints and never re-renders a page.
//
// Page points are those of the visible page (crop box, rotation applied),
// measured from its top-left corner with y downwards: the convention the
// signing engine places its badge in.

#include <QAbstractScrollArea>
#include <QBuffer>
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QPointF>
#include <QSet>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPdfDocument;

namespace velmora::direzezoz {

class PdfViewer : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int kPageGap = 8;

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

  explicit PdfViewer(QWidget* parent = nullptr);
  ~PdfViewer() override;

  // Shows these bytes (kept by the viewer); the same bytes again change nothing.
  void setDocumentBytes(const QByteArray& bytes);
  bool hasDocument() const;
  int pageCount() const;
  QSizeF pageSize(int pageNumber) const;
  void setZoom(double zoom);  // 1 = the widest page fills the width
  double zoom() const { return zoom_; }

  std::optional<PageHit> pageAt(QPoint viewportPosition) const;
  // The page's rectangle in viewport coordinates.
  QRectF pageRect(int pageNumber) const;
  double scale() const { return scale_; }
  void scrollToPage(int pageNumber);

  void setOverlayPainter(OverlayPainter painter) { overlayPainter_ = std::move(painter); }
  void setTapHandler(TapHandler handler) { tapHandler_ = std::move(handler); }
  void setHoverHandler(HoverHandler handler) { hoverHandler_ = std::move(handler); }
  // Repaints the overlays (and the cached pages under them).
  void refreshOverlays() { viewport()->update(); }

  // For tests and benchmarks: pages rendered so far and whether a page's image
  // for the current scale is in the cache.
  int renderCount() const { return renderCount_; }
  bool isPageCached(int pageNumber) const;

 signals:
  void pageRendered(int pageNumber);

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

 private:
  void relayout();
  void requestVisiblePages();
  QSize imageSizeFor(int index) const;
  std::pair<int, int> visibleRange() const;  // 0-based, inclusive; (-1, -2) when none

  QPdfDocument* document_;
  QByteArray bytes_;
  QBuffer buffer_;
  double zoom_ = 1.0;
  double scale_ = 1.0;
  std::vector<QSizeF> sizes_;   // points
  std::vector<double> tops_;    // content y of each page, pixels
  double contentHeight_ = 0;
  double contentWidth_ = 0;
  QHash<int, QImage> cache_;    // by 0-based page
  QSet<int> requested_;
  int renderCount_ = 0;
  std::unique_ptr<class PageRenderQueue> renderer_;  // last but the handlers: joined first
  OverlayPainter overlayPainter_;
  TapHandler tapHandler_;
  HoverHandler hoverHandler_;
  std::optional<QPoint> pressAt_;
  bool doubleClicked_ = false;
};

}  // namespace velmora::direzezoz
