#pragma once

// The document's outline (its bookmarks) as a tree model: one row per item,
// its title shown and the page it leads to in the tooltip and the roles a
// view follows to go there. Built once from what platform/pdf read.

#include "pdf/pdf_outline.hpp"

#include <QAbstractItemModel>
#include <QByteArray>
#include <QFuture>
#include <QString>

#include <optional>
#include <vector>

namespace velmora::direzezoz {

// The outline of these bytes, read on the context's view workers; empty
// when QPDF cannot open what Poppler shows (the pages are still listed).
QFuture<std::optional<pdf::Outline>> readOutlineInBackground(const QByteArray& bytes,
                                                             const QString& password);

class OutlineModel : public QAbstractItemModel {
 public:
  enum Role {
    kPageRole = Qt::UserRole + 1,  // int, from 1; 0 when the item leads nowhere
    kTopRole,                      // double page points, or invalid
    kLeftRole,
  };

  explicit OutlineModel(QObject* parent = nullptr);

  void setOutline(const pdf::Outline& outline);
  bool isEmpty() const { return top_.empty(); }
  int itemCount() const { return static_cast<int>(nodes_.size()); }

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  struct Node {
    QString title;
    int page = 0;  // from 1; 0: nowhere
    std::optional<double> top;
    std::optional<double> left;
    int parent = -1;  // -1: top level
    int row = 0;      // among its siblings
    std::vector<int> children;
  };
  void add(const std::vector<pdf::OutlineItem>& items, int parent);
  const Node* nodeOf(const QModelIndex& index) const;

  std::vector<Node> nodes_;
  std::vector<int> top_;
};

}  // namespace velmora::direzezoz
