#pragma once

// The panel beside the pages: "Pages", the document's thumbnails, and
// "Bookmarks", its outline as a tree (only when the document has one). A
// thumbnail or a bookmark chosen (a click; the arrows and Enter in the
// tree) says where to go; the viewer's page is followed in the thumbnails.
//
// Its work waits until it is shown: the outline is read with QPDF on a
// worker (a hostile outline is bounded there), the thumbnails' helper is
// started on a worker. Another document drops what was on its way.

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QTabWidget;
class QTreeView;
template <typename T>
class QFutureWatcher;

namespace velmora::pdf {
struct Outline;
}

namespace velmora::direzezoz {

class OutlineModel;
class PageSource;
class PageThumbnails;

class NavigationPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kDefaultWidth = 190;

  explicit NavigationPanel(QWidget* parent = nullptr);
  ~NavigationPanel() override;

  // The document on show: its page source (null: none) and its bytes.
  void setDocument(std::shared_ptr<const PageSource> source, const QByteArray& bytes,
                   const QString& password);
  void setCurrentPage(int pageNumber);

  QTabWidget* tabs() const { return tabs_; }
  PageThumbnails* thumbnails() const { return thumbnails_; }
  QTreeView* outlineTree() const { return tree_; }
  const OutlineModel& outline() const { return *outline_; }
  // The outline is being read; the Bookmarks tab shows once it is, if any.
  bool readingOutline() const { return reading_ != nullptr; }
  bool hasBookmarks() const;

 signals:
  // Where a thumbnail or bookmark leads: a page from 1 and, when the
  // bookmark says, the position on it (page points).
  void destinationChosen(int pageNumber, std::optional<double> top, std::optional<double> left);
  void outlineRead();

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void retranslate();
  void readOutline();
  void showOutline(const std::optional<pdf::Outline>& outline);
  void chooseBookmark(const QModelIndex& index);

  QTabWidget* tabs_;
  PageThumbnails* thumbnails_;
  QWidget* bookmarksPage_;
  QTreeView* tree_;
  QLabel* cutNote_;
  OutlineModel* outline_;
  QByteArray bytes_;
  QString password_;
  bool outlinePending_ = false;  // the document's outline is still to be read
  bool outlineCut_ = false;
  QFutureWatcher<std::optional<pdf::Outline>>* reading_ = nullptr;
};

}  // namespace velmora::direzezoz
