#pragma once

// What replaces a certificate card's "Sign" button once the document holds
// its signature: "Signed " and the date (dd.MM.yyyy) in a rounded frame.

#include <QDateTime>
#include <QLabel>

namespace velmora::direzezoz {

class SignedBadge : public QLabel {
  Q_OBJECT

 public:
  explicit SignedBadge(QDateTime date, QWidget* parent = nullptr);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void retranslate();
  QDateTime date_;
};

}  // namespace velmora::direzezoz
