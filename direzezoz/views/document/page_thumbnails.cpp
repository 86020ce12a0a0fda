/*
 * Lists a document's pages as rows and fills in their pictures as they scroll into view. The sizes
 * come from the viewer's source at once, so the rows have their final layout before any picture
 * exists; the drawing uses a reopened source that arrives later from a worker. Scrolling,
 * resizing, showing and layout changes all lead to scheduleRequests(), which gathers them into one
 * requestVisible() on the next turn of the event loop. That asks the queue for the missing rows,
 * and the queue's callback puts each picture into the model, from which the delegate paints. Rows
 * count from 0 inside, pages from 1 in signals and public methods.
 */
#include "views/document/page_thumbnails.hpp"

#include "services/page_render_queue.hpp"
#include "services/page_source.hpp"
#include "state/app_context.hpp"
#include "views/document/pdf_viewer.hpp"

#include <QAbstractListModel>
#include <QCoreApplication>
#include <QFutureWatcher>
#include <QHash>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmora::direzezoz {
namespace {

constexpr int kPadding = 6;   // around a thumbnail, inside its row
constexpr int kLabelGap = 3;  // between the picture and its number
// Rows kept drawn beyond those in view: scrolling back a little draws nothing.
constexpr int kKeptAround = 24;
const QColor kFailed(0xBD, 0xBD, 0xBD);
const QColor kFrame(0x9A, 0x9A, 0x9A);

QString thumbnailText(const char* english) {
  return QCoreApplication::translate("PageThumbnails", english);
}

// The picture's size in logical pixels: the page fitted in the largest box.
QSize fittedSize(QSizeF points) {
  // A page without a usable size takes the whole box, which also keeps the division below away
  // from zero.
  if (points.isEmpty()) return {PageThumbnails::kThumbnailWidth, PageThumbnails::kThumbnailHeight};
  // The smaller ratio wins so that both sides fit. A page of 595 x 842 points gives min(112 / 595,
  // 150 / 842) = 0.178, so a picture of 106 x 150. A page smaller than the box is enlarged.
  const double scale = std::min(PageThumbnails::kThumbnailWidth / points.width(),
                                PageThumbnails::kThumbnailHeight / points.height());
  // A very long, thin page could round to 0 on one side; at least one pixel is kept.
  return {std::max(1, static_cast<int>(std::lround(points.width() * scale))),
          std::max(1, static_cast<int>(std::lround(points.height() * scale)))};
}

enum Role { kPointSizeRole = Qt::UserRole + 1, kFailedRole };

}  // namespace

// One row per page: its number, its point size, and its picture once drawn.
class ThumbnailModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  // Replaces all rows at once. The pictures and failures are keyed by row, so they must go with
  // the old sizes or they would show up on the new document's pages.
  void reset(std::vector<QSizeF> sizes) {
    beginResetModel();
    sizes_ = std::move(sizes);
    images_.clear();
    failed_.clear();
    endResetModel();
  }
  // A null image means the drawing failed. The row is then remembered as failed, so that has() is
  // true and it is not asked for again at each scroll. A row is never in both images_ and failed_.
  void setImage(int row, const QImage& image) {
    if (row < 0 || row >= rowCount()) return;
    if (image.isNull()) {
      images_.remove(row);
      failed_.insert(row);
    } else {
      failed_.remove(row);
      images_.insert(row, image);
    }
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed, {Qt::DecorationRole, kFailedRole});
  }
  // Forgets the pictures outside [first, last].
  void keepOnly(int first, int last) {
    // Only pictures are dropped, as they take the memory; failed_ is left alone, so a failed row
    // stays settled.
    for (auto it = images_.begin(); it != images_.end();) {
      if (it.key() < first || it.key() > last) {
        it = images_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Answered either way, with a picture or a failure; drawn() is true only for a picture.
  bool has(int row) const { return images_.contains(row) || failed_.contains(row); }
  bool drawn(int row) const { return images_.contains(row); }
  QSizeF pointSize(int row) const {
    return row >= 0 && row < rowCount() ? sizes_[static_cast<std::size_t>(row)] : QSizeF();
  }
  void setLabelHeight(int height) {
    if (height == labelHeight_) return;
    labelHeight_ = height;
    // The size hint role tells the view that the row heights changed, not just their contents.
    if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1), {Qt::SizeHintRole});
  }

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(sizes_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const int row = index.row();
    switch (role) {
      case Qt::DisplayRole:
        return QString::number(row + 1);
      case Qt::AccessibleTextRole:
      case Qt::ToolTipRole:
        return thumbnailText("Page %1").arg(row + 1);
      case Qt::DecorationRole:
        // A row without a picture gives a null image, which the delegate paints as blank paper or
        // as a failure.
        return images_.value(row);
      case Qt::SizeHintRole: {
        // All rows are equally wide but as high as their page needs: a picture 150 high with a
        // label of 14 makes 150 + 12 + 3 + 14 = 179.
        const QSize picture = fittedSize(pointSize(row));
        return QSize(PageThumbnails::kThumbnailWidth + 2 * kPadding,
                     picture.height() + 2 * kPadding + kLabelGap + labelHeight_);
      }
      case kPointSizeRole:
        return pointSize(row);
      case kFailedRole:
        return failed_.contains(row);
      default:
        return {};
    }
  }

 private:
  std::vector<QSizeF> sizes_;
  QHash<int, QImage> images_;
  QSet<int> failed_;
  int labelHeight_ = 14;
};

namespace {

// A thumbnail framed on the panel's background with its number under it;
// the current page's row is lit.
class ThumbnailDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    painter->save();
    // The selection is the current page, since setCurrentPage() selects the row it makes current.
    const bool current = option.state & QStyle::State_Selected;
    if (current) {
      painter->fillRect(option.rect.adjusted(1, 1, -1, -1), option.palette.highlight());
    }
    const QSize picture = fittedSize(index.data(kPointSizeRole).toSizeF());
    // Centred across the row: in a row 124 wide a picture of 106 starts 9 pixels in.
    const QRect frame(option.rect.left() + (option.rect.width() - picture.width()) / 2,
                      option.rect.top() + kPadding, picture.width(), picture.height());
    const QImage image = index.data(Qt::DecorationRole).value<QImage>();
    // Asked before the null test, because a failed row has a null image too and would otherwise
    // look as if it were still waiting.
    if (index.data(kFailedRole).toBool()) {
      painter->fillRect(frame, kFailed);
    } else if (image.isNull()) {
      painter->fillRect(frame, Qt::white);  // blank paper until it is drawn
    } else {
      painter->setRenderHint(QPainter::SmoothPixmapTransform);
      painter->drawImage(frame, image);
    }
    painter->setPen(kFrame);
    // A one-pixel pen draws a rectangle one pixel wider and higher than its size says, so it is
    // shrunk to lie on the picture's edge.
    painter->drawRect(frame.adjusted(0, 0, -1, -1));
    painter->setPen(current ? option.palette.color(QPalette::HighlightedText)
                            : option.palette.color(QPalette::Text));
    // QRect::bottom() is the last row of pixels inside the rectangle, hence the extra 1 before the
    // gap.
    const QRect label(option.rect.left(), frame.bottom() + 1 + kLabelGap, option.rect.width(),
                      option.rect.bottom() - frame.bottom() - kLabelGap);
    painter->drawText(label, Qt::AlignHCenter | Qt::AlignTop, index.data().toString());
    if (option.state & QStyle::State_HasFocus) {
      QPen focus(option.palette.color(QPalette::Highlight).darker(130));
      focus.setStyle(Qt::DotLine);
      painter->setPen(focus);
      painter->drawRect(option.rect.adjusted(1, 1, -2, -2));
    }
    painter->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    return index.data(Qt::SizeHintRole).toSize();
  }
};

}  // namespace

PageThumbnails::PageThumbnails(QWidget* parent) : QListView(parent) {
  setObjectName(QStringLiteral("pageThumbnails"));
  model_ = new ThumbnailModel(this);
  setModel(model_);
  setItemDelegate(new ThumbnailDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Pages of different shapes give rows of different heights, so the view must ask for the size of
  // each one.
  setUniformItemSizes(false);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setMinimumWidth(kThumbnailWidth + 2 * kPadding + 2 * frameWidth() + 24);
  verticalScrollBar()->setSingleStep(24);
  // Set before any document comes, so the first layout already has the font's real label height.
  model_->setLabelHeight(fontMetrics().height());

  renderer_ = std::make_unique<PageRenderQueue>(
      this,
      [this](int page, QSize size, const QImage& image) {
        // Removed first: if the size no longer fits, the row must count as not asked for, or the
        // new round of requests would pass it over.
        requested_.remove(page);
        if (size != imageSizeFor(page)) {
          scheduleRequests();  // the screen's pixel ratio changed meanwhile
          return;
        }
        model_->setImage(page, image);
        emit thumbnailRendered(page + 1);
      },
      PdfViewer::kRenderBudget);

  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scheduleRequests(); });
  // The reader's own moves through the list go to the page; the highlight
  // following the viewer does not.
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            // Without the syncing_ test, following the viewer would send pageChosen back to it and
            // move it to the top of a page the reader is only scrolling through.
            if (!syncing_ && current.isValid()) emit pageChosen(current.row() + 1);
          });
  // A click on the row that is already current changes nothing in the selection, so it needs a
  // signal of its own to lead back to that page.
  connect(this, &QAbstractItemView::clicked, this,
          [this](const QModelIndex& index) { emit pageChosen(index.row() + 1); });
  connect(this, &QAbstractItemView::activated, this,
          [this](const QModelIndex& index) { emit pageChosen(index.row() + 1); });
}

PageThumbnails::~PageThumbnails() {
  // The queue first: no picture arrives for a list half gone.
  renderer_.reset();
}

// Takes the rows from the new source now and leaves the reopening to reopen(), at once when
// visible or else at the next show. The same source again is ignored, which keeps the pictures
// already drawn.
void PageThumbnails::setDocument(std::shared_ptr<const PageSource> source) {
  if (source == shown_) return;
  shown_ = std::move(source);
  rendering_.reset();
  // The queue lets go of the old source before the rows are replaced.
  renderer_->setDocument(nullptr);
  if (reopening_) {
    // Its helper, when it comes, goes with the watcher.
    reopening_->disconnect(this);
    reopening_->deleteLater();
    reopening_ = nullptr;
  }
  // Both sets hold page numbers of the old document; a leftover entry would keep the same row of
  // the new one from being requested.
  requested_.clear();
  everRequested_.clear();
  std::vector<QSizeF> sizes;
  if (shown_) {
    sizes.reserve(static_cast<std::size_t>(shown_->pageCount()));
    for (int page = 0; page < shown_->pageCount(); ++page) {
      sizes.push_back(shown_->pagePointSize(page));
    }
  }
  model_->reset(std::move(sizes));
  if (isVisible()) reopen();
}

void PageThumbnails::reopen() {
  // Does nothing without a document, with a source already reopened, or while one is being
  // reopened. After a failed attempt both pointers are null, so the next show tries again.
  if (!shown_ || rendering_ || reopening_) return;
  // Starting a helper takes a while: never on the UI thread.
  reopening_ = new QFutureWatcher<std::shared_ptr<const PageSource>>(this);
  // Kept in a local variable so that the handler can tell whether it belongs to the current
  // attempt. The worker holds its own shared reference to the source, so a change of document
  // meanwhile does not destroy it under the worker.
  QFutureWatcher<std::shared_ptr<const PageSource>>* watcher = reopening_;
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
    if (watcher != reopening_) return;
    reopening_ = nullptr;
    watcher->deleteLater();
    rendering_ = watcher->result();
    renderer_->setDocument(rendering_);
    if (!rendering_) {
      // No second helper: the pictures stay blank, the numbers still lead.
      return;
    }
    scheduleRequests();
  });
  // On the context's workers, which stop before the context goes.
  watcher->setFuture(QtConcurrent::run(&AppContext::current().viewWorkers,
                                       [source = shown_] { return source->reopened(); }));
}

// Out-of-range pages are ignored, as is the page already highlighted; in that case the list does
// not scroll either.
void PageThumbnails::setCurrentPage(int pageNumber) {
  if (pageNumber < 1 || pageNumber > model_->rowCount()) return;
  const QModelIndex index = model_->index(pageNumber - 1);
  if (currentIndex() == index) return;
  // The selection model signals the change during this call, so the flag only has to be set around
  // it.
  syncing_ = true;
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  syncing_ = false;
  scrollTo(index, QAbstractItemView::EnsureVisible);
}

// The picture's size in device pixels: 106 x 150 logical pixels at a ratio of 2 gives 212 x 300.
// It is compared again when the image arrives, so the request and the check must both use this
// method.
QSize PageThumbnails::imageSizeFor(int row) const {
  const QSize picture = fittedSize(model_->pointSize(row));
  const qreal ratio = devicePixelRatioF();
  return {std::max(1, static_cast<int>(std::lround(picture.width() * ratio))),
          std::max(1, static_cast<int>(std::lround(picture.height() * ratio)))};
}

// Finds both ends by binary search, so a long document costs a few rectangle look-ups instead of
// one for each row.
std::pair<int, int> PageThumbnails::visiblePages() const {
  const int rows = model_->rowCount();
  if (rows == 0 || !isVisible()) return {0, -1};
  const int height = viewport()->height();
  // Rows lie one under another: the first whose bottom is in view, the
  // last whose top is.
  int low = 0;
  // high starts one past the last row, so low may end at rows when no row qualifies.
  int high = rows;
  while (low < high) {
    const int middle = (low + high) / 2;
    if (visualRect(model_->index(middle)).bottom() < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  const int first = low;
  // Starts from the first visible row; the rows before it need no second look.
  low = first;
  high = rows;
  while (low < high) {
    const int middle = (low + high) / 2;
    if (visualRect(model_->index(middle)).top() < height) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  // low is now the first row that begins below the view, so the one before it is the last in view.
  const int last = low - 1;
  // An empty rectangle means the list has not laid out its rows yet, so the search result has no
  // meaning.
  if (first > last || visualRect(model_->index(first)).isEmpty()) return {0, -1};
  return {first + 1, last + 1};
}

bool PageThumbnails::isThumbnailDrawn(int pageNumber) const {
  return model_->drawn(pageNumber - 1);
}

void PageThumbnails::scheduleRequests() {
  if (requestScheduled_) return;
  requestScheduled_ = true;
  // After the list has laid itself out, once for a burst of scrolling.
  QTimer::singleShot(0, this, [this] {
    // Cleared before the work, so that a change during it can schedule another round.
    requestScheduled_ = false;
    requestVisible();
  });
}

void PageThumbnails::requestVisible() {
  // Both conditions come true later by paths that schedule again: the end of reopen() and
  // showEvent().
  if (!rendering_ || !isVisible()) return;
  const auto [firstPage, lastPage] = visiblePages();
  if (firstPage < 1) return;
  const int first = firstPage - 1;
  const int last = lastPage - 1;
  // Only rows in view are drawn; those scrolled away are not waited for.
  renderer_->keepOnly(first, last);
  // Follows what the queue was just told to drop. A row left in requested_ after its request was
  // dropped would not be asked for again when it scrolls back.
  for (auto it = requested_.begin(); it != requested_.end();) {
    if (*it < first || *it > last) {
      it = requested_.erase(it);
    } else {
      ++it;
    }
  }
  // With rows 40 to 45 in view, the pictures of rows 16 to 69 are kept.
  model_->keepOnly(first - kKeptAround, last + kKeptAround);
  for (int row = first; row <= last; ++row) {
    // Skips rows with a picture, a failure or a request on its way, so repeated rounds cost
    // nothing extra.
    if (model_->has(row) || requested_.contains(row)) continue;
    requested_.insert(row);
    everRequested_.insert(row + 1);
    renderer_->request(row, imageSizeFor(row));
  }
}

void PageThumbnails::showEvent(QShowEvent* event) {
  QListView::showEvent(event);
  reopen();
  scheduleRequests();
}

void PageThumbnails::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  scheduleRequests();
}

// The view calls this when its layout or scroll range changes, for instance after a new label
// height, which can bring other rows into view without any scrolling.
void PageThumbnails::updateGeometries() {
  QListView::updateGeometries();
  scheduleRequests();
}

void PageThumbnails::changeEvent(QEvent* event) {
  // The label height follows the new font, and the model then announces new row sizes.
  if (event->type() == QEvent::FontChange) model_->setLabelHeight(fontMetrics().height());
  QListView::changeEvent(event);
}

}  // namespace velmora::direzezoz
