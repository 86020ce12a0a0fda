#pragma once

// The side panel's view of the open document: an invitation to load one, or
// the signatures it already carries ("Document signed:" and one row each).

#include "shared/reactive.hpp"

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace velmora::direzezoz {

struct SignatureInfo;

class DocumentInfo : public QWidget {
  Q_OBJECT

 public:
  explicit DocumentInfo(QWidget* parent = nullptr);
  // The texts on show, top to bottom (for tests).
  QStringList texts() const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  QVBoxLayout* layout_;
  Reactive reactive_;
};

// One row: the verified seal, the signer (or "Unknown signer") and, when
// known, " — " and the date as dd.MM.yyyy HH:mm in local time.
QString signatureRowText(const SignatureInfo& signature);

}  // namespace velmora::direzezoz
