/*
 * Shows the recently used documents as a clickable list on the start screen and hands the chosen
 * path to a callback. The constructor builds the widgets once and then watches the recent files,
 * the document loading state and the batch flag; a change in them leads to rebuild(), which
 * updates the rows, the height and the visibility together. The model is what the other methods
 * read: openRow() and shownPaths() take the full path from a row's data, not from the shared list.
 * Captions are set apart from the rows, so a language change leaves the rows alone.
 */
#include "views/home/recent_files_list.hpp"

#include "services/recent_files.hpp"
#include "state/batch_state.hpp"
#include "state/document_state.hpp"
#include "state/signing_state.hpp"
#include "tessel_ui_theme/theme/app_theme_factory.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QVBoxLayout>

namespace velmora::direzezoz {
namespace {

QString listText(const char* english) {
  return QCoreApplication::translate("RecentFilesList", english);
}

// Holds the full path, since the row's visible text is only the file name.
constexpr int kPathRole = Qt::UserRole + 1;

}  // namespace

RecentFilesList::RecentFilesList(std::function<void(const QString& path)> open, QWidget* parent)
    : QWidget(parent), open_(std::move(open)), reactive_(this, [this] { rebuild(); }) {
  setObjectName(QStringLiteral("recentFiles"));
  setAttribute(Qt::WA_StyledBackground);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(32, 8, 32, 24);
  column->setSpacing(4);

  title_ = new QLabel;
  title_->setObjectName(QStringLiteral("recentFilesTitle"));
  title_->setFont(tessel::AppTheme::current().typography.titleMedium.font);
  clear_ = new QPushButton;
  clear_->setObjectName(QStringLiteral("recentFilesClear"));
  clear_->setProperty("kind", QStringLiteral("text"));
  clear_->setFocusPolicy(Qt::StrongFocus);
  clear_->setCursor(Qt::PointingHandCursor);
  // The rows are not touched here; they follow the watched recentFiles() value.
  connect(clear_, &QPushButton::clicked, this, [] { clearRecentFiles(); });
  auto* header = new QHBoxLayout;
  header->setContentsMargins(0, 0, 0, 0);
  header->addWidget(title_, 1);
  header->addWidget(clear_);
  column->addLayout(header);

  model_ = new QStandardItemModel(this);
  list_ = new QListView;
  list_->setObjectName(QStringLiteral("recentFilesView"));
  list_->setModel(model_);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setFocusPolicy(Qt::StrongFocus);
  // rebuild() relies on equal heights too: it measures row 0 and multiplies.
  list_->setUniformItemSizes(true);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  title_->setBuddy(list_);
  // Enter and a double click activate; a single click too, where the style
  // does not make it activate already (it would open the file twice).
  connect(list_, &QListView::activated, this,
          [this](const QModelIndex& index) { openRow(index.row()); });
  if (!list_->style()->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick, nullptr, list_)) {
    connect(list_, &QListView::clicked, this,
            [this](const QModelIndex& index) { openRow(index.row()); });
  }
  column->addWidget(list_);

  // Comes after the widgets are made because rebuild() uses model_ and list_. The signing flag is
  // not watched: it affects no drawing and is read when a row is opened.
  reactive_.watch(recentFiles(), documentState().documentLoadingState, batchState().batchActive);
  retranslate();
  reactive_.rebuild();
}

// Reads the model, so it gives the rows as last rebuilt, even while the widget is hidden.
QStringList RecentFilesList::shownPaths() const {
  QStringList paths;
  for (int row = 0; row < model_->rowCount(); ++row) {
    paths.append(model_->item(row)->data(kPathRole).toString());
  }
  return paths;
}

// An invalid index has row -1 and is dropped by the range check. While signing or a batch runs,
// the click is ignored without a message.
void RecentFilesList::openRow(int row) {
  if (row < 0 || row >= model_->rowCount()) return;
  // Not under a running signing or batch: the document on show is theirs.
  if (signingState().isSigning.value() || batchState().batchActive.value()) return;
  // Calling an empty std::function would throw.
  if (open_) open_(model_->item(row)->data(kPathRole).toString());
}

// The start screen counts as showing when no batch is active and no document is loading or open; a
// failed load counts as well, so the list comes back after an error.
void RecentFilesList::rebuild() {
  const LoadingState loading = documentState().documentLoadingState.value();
  const bool startScreen = !batchState().batchActive.value() &&
                           (loading == LoadingState::idle || loading == LoadingState::error);
  // Whenever the start screen is drawn: what has gone since is left out. A
  // rebuild runs once for changes that come together, so an open and a
  // close in one turn still count.
  if (startScreen) forgetMissingRecentFiles();
  // Read only after the missing files were forgotten, or their rows would still be drawn this
  // time.
  const QStringList paths = recentFiles().value();
  // Rows are changed in place: the keyboard stays on the row it was on.
  model_->setRowCount(static_cast<int>(paths.size()));
  for (int row = 0; row < model_->rowCount(); ++row) {
    QStandardItem* item = model_->item(row);
    // Growing the model leaves the new rows without items: going from 3 rows to 5, rows 3 and 4
    // are null here and get one, while 0 to 2 are reused. The model owns the items and deletes
    // those of removed rows.
    if (item == nullptr) {
      item = new QStandardItem;
      model_->setItem(row, item);
    }
    const QString& path = paths[row];
    const QString folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
    item->setText(QFileInfo(path).fileName());
    item->setData(path, kPathRole);
    item->setToolTip(QDir::toNativeSeparators(path));
    // Gives screen readers the folder, which tells apart files of the same name.
    item->setData(folder, Qt::AccessibleDescriptionRole);
    item->setEditable(false);
  }
  // Measured after the rows are filled, as the hint comes from row 0; with no rows it is -1 and 24
  // stands in. The scroll bars are off, so the height must fit all rows: 5 rows of 20 with a frame
  // of 1 give 102.
  const int rowHeight = list_->sizeHintForRow(0) > 0 ? list_->sizeHintForRow(0) : 24;
  list_->setFixedHeight(rowHeight * static_cast<int>(paths.size()) + 2 * list_->frameWidth());
  setVisible(startScreen && !paths.isEmpty());
}

void RecentFilesList::retranslate() {
  title_->setText(listText("Recent documents"));
  list_->setAccessibleName(listText("Recent documents"));
  clear_->setText(listText("Clear the list"));
  clear_->setAccessibleName(listText("Clear the list of recent documents"));
}

// Language changes arrive as events, and the base class still gets each event afterwards.
void RecentFilesList::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

}  // namespace velmora::direzezoz
