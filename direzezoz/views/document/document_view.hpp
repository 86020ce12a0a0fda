#pragma once

// The open document: the viewer (or a ring while the bytes are absent, or
// the signing placeholder while an attempt runs), the ghost of the signature
// following the pointer, and the placement a tap pins. Above the pages: the
// file's name (its full path as tooltip), "Page [N] of M" following the
// scroll (a number typed there and Enter go to that page; one out of range,
// or no number, is refused and the box shows the page in view again), and
// the zoom controls: out, the percentage (a list and typed values; 100 % is
// the page's true size on this screen), in, Fit width, Fit page (also
// Ctrl + wheel, Ctrl + plus / minus / 0). Beside the pages, the side panel
// with their thumbnails and the document's bookmarks, hidden until the View
// menu shows it.
//
// The document's text: Ctrl+F opens the find bar above the pages, whose
// matches are lit on every page (the current one stronger) and stepped
// through with Enter, Shift+Enter, F3 and Shift+F3; Escape closes it and
// puts the lights out. Shift + drag (or any drag with "Select text" on)
// selects the words in a rectangle of a page, Ctrl+A the page in view's
// words, and Ctrl+C copies them as pdftotext writes them. The text is read
// by the search service, off the UI thread; lights and selection are
// overlays over the cached pages, never a page drawn again.

#include "services/find_results.hpp"
#include "services/text_search.hpp"
#include "state/reactive.hpp"
#include "views/document/pdf_viewer.hpp"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QKeyEvent;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace velmora::direzezoz {

class BusyView;
class DropOverlay;
class FindBar;
class NavigationPanel;
class ProgressRing;
class SigningVeil;

class DocumentView : public QWidget {
  Q_OBJECT

 public:
  explicit DocumentView(std::function<void(const QStringList&, bool withShift)> onDrop,
                        QWidget* parent = nullptr);
  ~DocumentView() override;

  PdfViewer* viewer() const { return viewer_; }
  // The bar above the pages (for tests and screenshots).
  QLabel* fileNameLabel() const { return fileName_; }
  // The note above the pages while a signed version is on show.
  QWidget* revisionBanner() const { return banner_; }
  QLabel* revisionBannerText() const { return bannerText_; }
  // "Page", the box with the page in view, and "of M".
  QLineEdit* pageBox() const { return pageBox_; }
  QLabel* pageCountLabel() const { return pageCount_; }
  QToolButton* zoomInButton() const { return zoomIn_; }
  QToolButton* zoomOutButton() const { return zoomOut_; }
  QToolButton* fitWidthButton() const { return fitWidth_; }
  QToolButton* fitPageButton() const { return fitPage_; }
  QComboBox* zoomBox() const { return zoomBox_; }
  // The thumbnails and bookmarks beside the pages; hidden until shown.
  NavigationPanel* navigationPanel() const { return navigation_; }
  // The page box's Enter: goes to the page typed there, if there is one.
  void goToTypedPage();
  // The zoom box's Enter or choice: "150", "150 %", "87.5%"; false when refused.
  bool applyTypedZoom(const QString& text);
  bool dragging() const { return dragging_; }
  // While a signing runs: the page in view under the signing veil.
  bool showsSigningPlaceholder() const;
  std::optional<int> hoverPageNumber() const { return hoverPageNumber_; }
  std::optional<QPointF> hoverPoint() const { return hoverPoint_; }
  // A tap would pin a placement: nothing pinned yet, the file itself on
  // show, and a valid certificate whose Sign is on (not one that signed
  // this document already, nor one signing or locked).
  static bool placementPossible();

  FindBar* findBar() const { return findBar_; }
  QToolButton* selectTextButton() const { return selectText_; }
  const FindResults& findResults() const { return results_; }
  TextSearch& textSearch() const { return *search_; }
  bool findRunning() const { return search_->searching(); }
  void openFind();
  void closeFind();
  // The selection: its page (0: none), its words' boxes in page points and
  // their text as Ctrl+C copies it (empty until the page's text is read).
  int selectionPage() const { return selectionPage_; }
  const std::vector<QRectF>& selectionBoxes() const { return selectionBoxes_; }
  QString selectedText() const;
  // The viewer's selection drag, and Ctrl+A (public for tests).
  void selectRegion(int pageNumber, std::optional<QRectF> region, bool finished = true);
  void selectAllOnPage();
  bool copySelection() const;
  // The reader's keys in the viewer: Ctrl+C, Ctrl+A, F3, Shift+F3, Escape.
  bool handleReaderKey(const QKeyEvent& event);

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
  // The zoom and mode tools beside the page box, or under it when they do
  // not fit the width.
  void placeHeaderTools();
  void retranslate();
  void retranslateBanner();
  void updateHeader();
  void updateZoomText();
  void paintOverlays(QPainter& painter, int pageNumber, const QRectF& pageRect) const;
  void paintTextOverlays(QPainter& painter, int pageNumber, const QRectF& pageRect) const;
  void documentChanged();
  void startSearch();
  void stepMatch(bool forward);
  void showCurrentMatch();
  void updateFindCount();
  void foundOnPage(std::vector<TextMatch> matches, TextSearch::Progress progress);
  void updateSelection();
  void clearSelection();
  void updateCursor();
  QRectF ghostRect() const;  // viewport pixels; empty without a ghost
  void setDragging(bool dragging);

  std::function<void(const QStringList&, bool withShift)> onDrop_;
  QStackedLayout* stack_;
  QWidget* waiting_;
  SigningVeil* veil_;
  QLabel* placementHint_;
  QByteArray shownBytes_;  // what the viewer shows: a longer copy of it keeps the scroll
  QWidget* viewerPage_;
  PdfViewer* viewer_;
  QWidget* header_ = nullptr;
  QHBoxLayout* headerRow_ = nullptr;
  QHBoxLayout* headerSecondRow_ = nullptr;
  QWidget* headerTools_ = nullptr;
  QLabel* fileName_;
  QLabel* pageWord_;
  QLineEdit* pageBox_;
  QLabel* pageCount_;
  QToolButton* zoomOut_;
  QToolButton* zoomIn_;
  QToolButton* fitWidth_;
  QToolButton* fitPage_;
  QComboBox* zoomBox_;
  NavigationPanel* navigation_;
  QToolButton* selectText_;
  FindBar* findBar_;
  QWidget* banner_;
  QLabel* bannerText_;
  QPushButton* bannerBack_;
  DropOverlay* overlay_;
  bool dragging_ = false;
  std::optional<int> hoverPageNumber_;
  std::optional<QPointF> hoverPoint_;
  bool keyboardGhost_ = false;  // the ghost follows the keys, not the pointer
  void moveGhostTo(std::optional<int> page, std::optional<QPointF> point);
  std::unique_ptr<TextSearch> search_;
  FindResults results_;
  TextSearch::Progress progress_;
  int selectionPage_ = 0;
  std::optional<QRectF> selectionRegion_;  // none: the whole page
  bool selectionDragging_ = false;
  std::vector<int> selectedWords_;
  std::vector<QRectF> selectionBoxes_;
  Reactive reactive_;
};

}  // namespace velmora::direzezoz
