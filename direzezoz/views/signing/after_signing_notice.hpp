#pragma once

// Under the cards once a document is loaded: the notice after a signing, and
// "New document", which closes the document (not while a signing or a batch
// still saves into it).

#include "state/reactive.hpp"

#include <QWidget>

class QVBoxLayout;

namespace velmora::direzezoz {

class SuccessSnackbar;

class AfterSigningNotice : public QWidget {
  Q_OBJECT

 public:
  explicit AfterSigningNotice(QWidget* parent = nullptr);

  SuccessSnackbar* successNotice() const { return success_; }
  QWidget* newDocumentButton() const { return newDocument_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  void retranslate();
  void retranslateSuccess();

  QVBoxLayout* layout_;
  SuccessSnackbar* success_ = nullptr;
  QWidget* newDocument_;
  Reactive reactive_;
};

}  // namespace velmora::direzezoz
