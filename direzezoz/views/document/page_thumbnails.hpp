#pragma once

// The document's pages as small pictures in a column, each with its number;
// the page in view is highlighted, and choosing one (a click, the arrow keys,
// Enter) goes there.
//
// Thumbnails are drawn lazily and never in the viewer's way: only the rows
// in view are asked for, by a render queue of their own over a second
// helper (the viewer's source reopened, on a worker, once the list is first
// shown). A page render cannot be interrupted, so sharing the viewer's
// helper, even at a lower priority, would let a slow thumbnail hold back
// the page the reader scrolled to; a helper of its own costs one process.
// Drawn thumbnails near the rows in view are kept; those far off are
// dropped and drawn again when they come back.

#include <QListView>
#include <QSet>

#include <memory>

template <typename T>
class QFutureWatcher;

namespace velmora::direzezoz {

class PageRenderQueue;
class PageSource;
class ThumbnailModel;

class PageThumbnails : public QListView {
  Q_OBJECT

 public:
  // The largest thumbnail, in logical pixels (a page is fitted inside).
  static constexpr int kThumbnailWidth = 112;
  static constexpr int kThumbnailHeight = 150;

  explicit PageThumbnails(QWidget* parent = nullptr);
  ~PageThumbnails() override;

  // The pages of the document on show (null: none). Its helper is reopened
  // when the list is visible.
  void setDocument(std::shared_ptr<const PageSource> source);
  // Highlights the page (from 1) and scrolls it into view; chooses nothing.
  void setCurrentPage(int pageNumber);

  // For tests and benchmarks: the rows in view (pages from 1, inclusive;
  // (0, -1) when none), pages asked of the helper so far, and whether a
  // page's thumbnail is drawn.
  std::pair<int, int> visiblePages() const;
  const QSet<int>& requestedPages() const { return everRequested_; }
  bool isThumbnailDrawn(int pageNumber) const;
  // Where the thumbnails are drawn: the viewer's source reopened (null
  // until it is, or when it could not be).
  const PageSource* renderingSource() const { return rendering_.get(); }

 signals:
  void pageChosen(int pageNumber);
  void thumbnailRendered(int pageNumber);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void updateGeometries() override;
  void changeEvent(QEvent* event) override;

 private:
  void reopen();
  void scheduleRequests();
  void requestVisible();
  QSize imageSizeFor(int row) const;

  ThumbnailModel* model_;
  std::shared_ptr<const PageSource> shown_;      // the viewer's
  std::shared_ptr<const PageSource> rendering_;  // reopened for the thumbnails
  QFutureWatcher<std::shared_ptr<const PageSource>>* reopening_ = nullptr;
  QSet<int> requested_;      // rows asked for and not yet answered
  QSet<int> everRequested_;  // pages (from 1) asked for since the document came
  bool syncing_ = false;     // the highlight is being moved to the viewer's page
  bool requestScheduled_ = false;
  std::unique_ptr<PageRenderQueue> renderer_;  // last: goes first
};

}  // namespace velmora::direzezoz
