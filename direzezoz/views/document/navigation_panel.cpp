/*
 * Builds a two-tab side panel and turns a choice in either tab into one signal, destinationChosen.
 * A new document goes to the thumbnails at once, while its outline is only marked as pending and
 * read in the background when the panel is visible. The result comes back through a future watcher
 * into showOutline, which fills the tree and shows or hides the second tab. The pointer reading_
 * names the one read whose result still counts, so replacing the document clears it. Tab 0 is the
 * thumbnails and tab 1 the bookmarks, and several methods rely on that order.
 */
#include "views/document/navigation_panel.hpp"

#include "pdf/pdf_outline.hpp"
#include "services/outline_model.hpp"
#include "views/document/page_thumbnails.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QFutureWatcher>
#include <QHeaderView>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace velmora::direzezoz {
namespace {

// The translation context is given by hand because a free function has no tr() of its own.
QString panelText(const char* english) {
  return QCoreApplication::translate("NavigationPanel", english);
}

}  // namespace

NavigationPanel::NavigationPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("navigationPanel"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  tabs_ = new QTabWidget;
  tabs_->setObjectName(QStringLiteral("navigationTabs"));
  tabs_->setDocumentMode(true);
  // Plain words with a line under the one on show, in the theme's own
  // colours: the kit's button look made the other tab blue on blue.
  tabs_->setStyleSheet(QStringLiteral(
      "QTabBar::tab { background: transparent; color: palette(text); border: none;"
      " border-bottom: 2px solid transparent; padding: 4px 10px; }"
      "QTabBar::tab:selected { border-bottom: 2px solid palette(highlight); font-weight: 600; }"
      "QTabBar::tab:focus { text-decoration: underline; }"));
  layout->addWidget(tabs_);

  thumbnails_ = new PageThumbnails;
  // Both tabs are added without a title; retranslate() at the end of the constructor gives them
  // their texts.
  tabs_->addTab(thumbnails_, QString());
  // A thumbnail stands for a whole page, so it sends no position on it.
  connect(thumbnails_, &PageThumbnails::pageChosen, this,
          [this](int page) { emit destinationChosen(page, std::nullopt, std::nullopt); });

  bookmarksPage_ = new QWidget;
  auto* bookmarks = new QVBoxLayout(bookmarksPage_);
  bookmarks->setContentsMargins(0, 0, 0, 0);
  outline_ = new OutlineModel(this);
  tree_ = new QTreeView;
  tree_->setObjectName(QStringLiteral("outlineTree"));
  tree_->setModel(outline_);
  tree_->setHeaderHidden(true);
  tree_->setUniformRowHeights(true);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_->setTextElideMode(Qt::ElideRight);
  // A click or Enter goes; the arrows only move through the tree.
  connect(tree_, &QAbstractItemView::clicked, this,
          [this](const QModelIndex& index) { chooseBookmark(index); });
  connect(tree_, &QAbstractItemView::activated, this,
          [this](const QModelIndex& index) { chooseBookmark(index); });
  bookmarks->addWidget(tree_, 1);
  cutNote_ = new QLabel;
  cutNote_->setWordWrap(true);
  cutNote_->setContentsMargins(6, 4, 6, 4);
  cutNote_->hide();
  bookmarks->addWidget(cutNote_);
  tabs_->addTab(bookmarksPage_, QString());
  // Stays hidden until showOutline() finds at least one bookmark.
  tabs_->setTabVisible(1, false);
  // Tab goes from the tabs into the page on show, as in any tabbed pane:
  // the bookmarks were put in the chain after the panel's neighbours.
  QWidget::setTabOrder(tabs_->tabBar(), thumbnails_);
  QWidget::setTabOrder(thumbnails_, tree_);
  retranslate();
}

NavigationPanel::~NavigationPanel() = default;

bool NavigationPanel::hasBookmarks() const { return !outline_->isEmpty(); }

void NavigationPanel::setDocument(std::shared_ptr<const PageSource> source, const QByteArray& bytes,
                                  const QString& password) {
  thumbnails_->setDocument(std::move(source));
  if (reading_) {
    // What it reads is of the document before: dropped when it ends.
    reading_->disconnect(this);
    // Deleted through the event loop, and reading_ is cleared now, so readOutline() can start a
    // read for the new document straight away.
    reading_->deleteLater();
    reading_ = nullptr;
  }
  bytes_ = bytes;
  password_ = password;
  // Empties the tree first, so the former document's bookmarks cannot be chosen while the new
  // outline is on its way.
  showOutline(std::nullopt);
  outlinePending_ = !bytes_.isEmpty();
  // When the panel is hidden the pending flag stays set and showEvent() starts the read.
  if (isVisible()) readOutline();
}

void NavigationPanel::readOutline() {
  // Safe to call on every show: it does nothing once the outline has been read or while a read is
  // running.
  if (!outlinePending_ || reading_) return;
  outlinePending_ = false;
  reading_ = new QFutureWatcher<std::optional<pdf::Outline>>(this);
  auto* watcher = reading_;
  // Connected before setFuture(), so that the end of even a very quick read is noticed. The
  // captured pointer is compared with reading_ to tell this read from a later one.
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
    if (watcher != reading_) return;
    reading_ = nullptr;
    watcher->deleteLater();
    showOutline(watcher->result());
    emit outlineRead();
  });
  watcher->setFuture(readOutlineInBackground(bytes_, password_));
}

void NavigationPanel::showOutline(const std::optional<pdf::Outline>& outline) {
  // Taken before the tab is hidden, because hiding the tab on show makes the tab widget pick
  // another one itself.
  const bool wasShown = tabs_->currentWidget() == bookmarksPage_;
  // No outline and an empty outline look the same from here on: an empty model.
  outline_->setOutline(outline.value_or(pdf::Outline{}));
  outlineCut_ = outline && outline->cut;
  cutNote_->setVisible(outlineCut_);
  // A single top item is a title over the chapters: opened to show them.
  if (outline_->rowCount() == 1) tree_->expand(outline_->index(0, 0));
  tabs_->setTabVisible(1, hasBookmarks());
  if (wasShown && !hasBookmarks()) tabs_->setCurrentWidget(thumbnails_);
  retranslate();
}

void NavigationPanel::chooseBookmark(const QModelIndex& index) {
  // A bookmark without a page gives 0 here, as an invalid QVariant converts to 0, and choosing it
  // does nothing.
  const int page = index.data(OutlineModel::kPageRole).toInt();
  if (page < 1) return;
  std::optional<double> top;
  std::optional<double> left;
  // An invalid value means the bookmark names no position; a valid 0 is a real one, so the two
  // must not be merged.
  if (const QVariant value = index.data(OutlineModel::kTopRole); value.isValid()) {
    top = value.toDouble();
  }
  if (const QVariant value = index.data(OutlineModel::kLeftRole); value.isValid()) {
    left = value.toDouble();
  }
  emit destinationChosen(page, top, left);
}

void NavigationPanel::setCurrentPage(int pageNumber) { thumbnails_->setCurrentPage(pageNumber); }

void NavigationPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  readOutline();
}

// Sets each text that depends on the language, so it can run again at any time, with no effect on
// the outline or the tab on show.
void NavigationPanel::retranslate() {
  tabs_->setTabText(0, panelText("Pages"));
  tabs_->setTabText(1, panelText("Bookmarks"));
  tabs_->setAccessibleName(panelText("Side panel"));
  thumbnails_->setAccessibleName(panelText("Page thumbnails"));
  tree_->setAccessibleName(panelText("Bookmarks"));
  cutNote_->setText(
      panelText("Some bookmarks are not shown: the document's outline is too long, too deep "
                "or leads back on itself."));
}

void NavigationPanel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

}  // namespace velmora::direzezoz
