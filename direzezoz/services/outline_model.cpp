/*
 * Reads a document's outline on a worker and flattens the resulting tree into one vector of nodes
 * that answers the view's questions. A node's place in that vector is its id: the child lists and
 * parent fields hold it and a model index carries it, so going from parent to child or back is a
 * lookup. The ids hold until the next setOutline, which rebuilds the nodes inside a model reset.
 */
#include "services/outline_model.hpp"

#include "state/app_context.hpp"

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdint>
#include <exception>
#include <span>

namespace velmora::direzezoz {
namespace {

QString outlineText(const char* english) {
  return QCoreApplication::translate("OutlineModel", english);
}

std::optional<pdf::Outline> outlineOf(const QByteArray& bytes, const QString& password) {
  try {
    return pdf::readOutline(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                      static_cast<std::size_t>(bytes.size())),
                            password.toStdString());
  } catch (const std::exception&) {
    // Caught here, the failure reaches the caller as an empty result instead of being thrown again
    // when the future's result is taken.
    return std::nullopt;
  }
}

}  // namespace

QFuture<std::optional<pdf::Outline>> readOutlineInBackground(const QByteArray& bytes,
                                                             const QString& password) {
  // The arguments are copied into the task, so the caller may let go of its bytes and password
  // before the worker reads them.
  return QtConcurrent::run(&AppContext::current().viewWorkers, outlineOf, bytes, password);
}

OutlineModel::OutlineModel(QObject* parent) : QAbstractItemModel(parent) {}

void OutlineModel::setOutline(const pdf::Outline& outline) {
  beginResetModel();
  nodes_.clear();
  top_.clear();
  nodes_.reserve(static_cast<std::size_t>(outline.itemCount));
  add(outline.items, -1);
  endResetModel();
}

// Numbers the items depth first, a parent before its children. For A with child B, then C: A gets
// id 0 and row 0, B id 1, row 0 and parent 0, C id 2 and row 1, and top_ holds 0 and 2.
void OutlineModel::add(const std::vector<pdf::OutlineItem>& items, int parent) {
  // The outline's depth is bounded where it is read, so this recursion is.
  for (const pdf::OutlineItem& item : items) {
    const int self = static_cast<int>(nodes_.size());
    Node node;
    node.title = QString::fromUtf8(item.title.data(), static_cast<qsizetype>(item.title.size()));
    if (item.destination) {
      node.page = item.destination->pageIndex + 1;
      node.top = item.destination->top;
      node.left = item.destination->left;
    }
    node.parent = parent;
    // This reference may point into nodes_, so it is used up before the push_back on nodes_ below,
    // which could move the vector. For the same reason the recursion passes the parent's id and
    // not a reference to it.
    std::vector<int>& siblings =
        parent < 0 ? top_ : nodes_[static_cast<std::size_t>(parent)].children;
    node.row = static_cast<int>(siblings.size());
    siblings.push_back(self);
    nodes_.push_back(std::move(node));
    add(item.children, self);
  }
}

const OutlineModel::Node* OutlineModel::nodeOf(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this) return nullptr;
  // The id is checked against the size, so one beyond the current nodes finds nothing instead of
  // reading past the end.
  const auto id = static_cast<std::size_t>(index.internalId());
  return id < nodes_.size() ? &nodes_[id] : nullptr;
}

QModelIndex OutlineModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  const std::vector<int>* siblings = &top_;
  if (parent.isValid()) {
    const Node* node = nodeOf(parent);
    if (!node) return {};
    siblings = &node->children;
  }
  if (row >= static_cast<int>(siblings->size())) return {};
  return createIndex(row, 0, static_cast<quintptr>((*siblings)[static_cast<std::size_t>(row)]));
}

QModelIndex OutlineModel::parent(const QModelIndex& child) const {
  const Node* node = nodeOf(child);
  if (!node || node->parent < 0) return {};
  // An index needs the parent's row among its own siblings, which is why each node stores its row.
  const Node& parent = nodes_[static_cast<std::size_t>(node->parent)];
  return createIndex(parent.row, 0, static_cast<quintptr>(node->parent));
}

int OutlineModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(top_.size());
  const Node* node = nodeOf(parent);
  return node ? static_cast<int>(node->children.size()) : 0;
}

int OutlineModel::columnCount(const QModelIndex&) const { return 1; }

QVariant OutlineModel::data(const QModelIndex& index, int role) const {
  const Node* node = nodeOf(index);
  if (!node) return {};
  switch (role) {
    case Qt::DisplayRole:
      return node->title.isEmpty() ? outlineText("(untitled)") : node->title;
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
      return node->page > 0 ? outlineText("Page %1").arg(node->page)
                            : outlineText("Leads to no page of this document");
    case kPageRole:
      return node->page;
    case kTopRole:
      return node->top ? QVariant(*node->top) : QVariant();
    case kLeftRole:
      return node->left ? QVariant(*node->left) : QVariant();
    default:
      return {};
  }
}

Qt::ItemFlags OutlineModel::flags(const QModelIndex& index) const {
  if (!nodeOf(index)) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace velmora::direzezoz
