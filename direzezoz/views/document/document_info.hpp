#pragma once

// The side panel's view of the open document: an invitation to load one, or
// the signatures it already carries ("Document signed:" and one row each).
// The rows follow the signature list model: a row is made when the model
// inserts it and goes when the model removes it, and new data rewords the
// same row, so the keyboard focus and a screen reader's place in the list
// survive a re-read of the file or a change of language.

#include "services/signature_list_model.hpp"
#include "state/reactive.hpp"

#include <QList>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace velmora::direzezoz {

class SignatureRow;

class DocumentInfo : public QWidget {
  Q_OBJECT

 public:
  explicit DocumentInfo(QWidget* parent = nullptr);
  // The texts on show, top to bottom (for tests).
  QStringList texts() const;
  // The rows on show, top to bottom, one per row of the model (for tests).
  QList<QWidget*> rows() const;
  const SignatureListModel& model() const { return *model_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  friend class SignatureRow;

  void refresh();
  void insertRows(int first, int last);
  void removeRows(int first, int last);
  void resetRows();
  void showRows(int first, int last);
  SignatureRow* rowAt(int row) const;
  int rowOf(const SignatureRow* row) const;

  SignatureListModel* model_;
  QLabel* invitation_;
  QLabel* title_;
  QLabel* notice_;
  QWidget* rowsHost_;
  QVBoxLayout* rowsLayout_;
  Reactive reactive_;
};

}  // namespace velmora::direzezoz
