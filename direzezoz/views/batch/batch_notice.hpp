#pragma once

// The summary of the last batch in the side panel: what was saved and what
// was not and why, kept until closed, with a link to each file's outcome.

#include "state/reactive.hpp"

#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace velmora::direzezoz {

class SuccessSnackbar;

class BatchNotice : public QWidget {
  Q_OBJECT

 public:
  explicit BatchNotice(QWidget* parent = nullptr);

  SuccessSnackbar* notice() const { return batch_; }
  QPushButton* detailsButton() const { return batchDetails_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void refresh();

  QVBoxLayout* batchSlot_;
  SuccessSnackbar* batch_ = nullptr;
  QPushButton* batchDetails_ = nullptr;
  Reactive reactive_;
};

}  // namespace velmora::direzezoz
