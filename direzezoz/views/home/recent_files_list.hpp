#pragma once

// The start screen's list of recent documents, under the drop zone: each
// file by its name (its folder as tooltip and description), opened with a
// click, a double click or Enter; "Clear the list" empties it. Shown while
// no document is open and the list is not empty; files that have gone are
// left out each time it comes into view.

#include "state/reactive.hpp"

#include <QWidget>

#include <functional>

class QLabel;
class QListView;
class QPushButton;
class QStandardItemModel;

namespace velmora::direzezoz {

class RecentFilesList : public QWidget {
  Q_OBJECT

 public:
  // `open` routes a chosen file as a drop of it would.
  explicit RecentFilesList(std::function<void(const QString& path)> open,
                           QWidget* parent = nullptr);

  QListView* listView() const { return list_; }
  QPushButton* clearButton() const { return clear_; }
  // The paths in the order shown.
  QStringList shownPaths() const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  void retranslate();
  void openRow(int row);

  std::function<void(const QString& path)> open_;
  QLabel* title_;
  QListView* list_;
  QStandardItemModel* model_;
  QPushButton* clear_;
  Reactive reactive_;
};

}  // namespace velmora::direzezoz
