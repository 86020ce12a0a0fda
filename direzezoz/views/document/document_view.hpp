#pragma once

// The open document: the viewer (or a ring while the bytes are absent, or
// the signing placeholder while an attempt runs), the ghost of the signature
// following the pointer, and the placement a tap pins. Above the pages: the
// file's name (its full path as tooltip), "Page N of M" following the scroll,
// and the zoom controls (also Ctrl + wheel, Ctrl + plus / minus / 0).

#include "state/reactive.hpp"
#include "views/document/pdf_viewer.hpp"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QKeyEvent;
class QLabel;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace velmora::direzezoz {

class BusyView;
class DropOverlay;
class ProgressRing;

class DocumentView : public QWidget {
  Q_OBJECT

 public:
  explicit DocumentView(std::function<void(const QStringList&, bool withShift)> onDrop,
                        QWidget* parent = nullptr);

  PdfViewer* viewer() const { return viewer_; }
  // The bar above the pages (for tests and screenshots).
  QLabel* fileNameLabel() const { return fileName_; }
  // The note above the pages while a signed version is on show.
  QWidget* revisionBanner() const { return banner_; }
  QLabel* revisionBannerText() const { return bannerText_; }
  QLabel* pageLabel() const { return pageLabel_; }
  QToolButton* zoomInButton() const { return zoomIn_; }
  QToolButton* zoomOutButton() const { return zoomOut_; }
  QToolButton* fitWidthButton() const { return fitWidth_; }
  bool dragging() const { return dragging_; }
  bool showsSigningPlaceholder() const;
  std::optional<int> hoverPageNumber() const { return hoverPageNumber_; }
  std::optional<QPointF> hoverPoint() const { return hoverPoint_; }
  // A tap would pin a placement: a valid certificate and nothing pinned yet.
  static bool placementPossible();

  // The tap and pointer handlers the viewer calls (public for the benchmark).
  bool handleTap(QPoint viewportPosition);
  void handleHover(std::optional<QPoint> viewportPosition);
  // Placing the badge without a pointer, in the focused viewer: P shows the
  // ghost at the centre of the page in view, the arrows move it (5 points,
  // 50 with Shift), Enter pins it, Escape drops it. True when the key was used.
  bool handlePlacementKey(const QKeyEvent& event);
  bool placingWithKeyboard() const { return keyboardGhost_; }

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  void buildHeader(QWidget* header);
  void retranslate();
  void retranslateBanner();
  void updateHeader();
  void paintOverlays(QPainter& painter, int pageNumber, const QRectF& pageRect) const;
  QRectF ghostRect() const;  // viewport pixels; empty without a ghost
  void setDragging(bool dragging);

  std::function<void(const QStringList&, bool withShift)> onDrop_;
  QStackedLayout* stack_;
  QWidget* waiting_;
  BusyView* signing_;
  QWidget* viewerPage_;
  PdfViewer* viewer_;
  QLabel* fileName_;
  QLabel* pageLabel_;
  QToolButton* zoomOut_;
  QToolButton* zoomIn_;
  QToolButton* fitWidth_;
  QWidget* banner_;
  QLabel* bannerText_;
  QPushButton* bannerBack_;
  DropOverlay* overlay_;
  bool dragging_ = false;
  std::optional<int> hoverPageNumber_;
  std::optional<QPointF> hoverPoint_;
  bool keyboardGhost_ = false;  // the ghost follows the keys, not the pointer
  void moveGhostTo(std::optional<int> page, std::optional<QPointF> point);
  Reactive reactive_;
};

}  // namespace velmora::direzezoz
