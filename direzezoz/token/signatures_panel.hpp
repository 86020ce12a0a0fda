#pragma once

// The right-hand panel of the main screen: the token search and its
// certificate cards (with the document information under them), the notice
// after a signing and after a batch, and the settings button.

#include "shared/reactive.hpp"

#include <QWidget>

class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class QPushButton;
class QToolButton;

namespace velmora::direzezoz {

class CertificateCard;
class DocumentInfo;
class SuccessSnackbar;

// The token-setup page on the documentation site this build names.
QString tokenSetupUrl();

class SignaturesPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 480;
  explicit SignaturesPanel(QWidget* parent = nullptr);

  // "searching", "list", "noTokens" or "error".
  QString sectionName() const;
  QString errorText() const;
  QString serviceStatusLine() const;
  QList<CertificateCard*> cards() const;
  SuccessSnackbar* successNotice() const { return success_; }
  SuccessSnackbar* batchNotice() const { return batch_; }
  QPushButton* batchDetailsButton() const { return batchDetails_; }
  QWidget* newDocumentButton() const { return newDocument_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void rebuildSection();
  void rebuildList();
  void rebuildAfterSigning();
  void rebuildBatchNotice();
  void retranslate();

  QStackedLayout* section_;
  QWidget* searching_;
  QLabel* searchingText_;
  QScrollArea* list_;
  DocumentInfo* documentInfoAlone_ = nullptr;  // the signatures while no token is listed
  QVBoxLayout* cardsLayout_;
  QLabel* serviceStatus_;
  QWidget* noTokens_;
  QLabel* noTokensText_;
  QLabel* howToLink_;
  QWidget* checkAgainNoTokens_;
  QWidget* errorView_;
  QLabel* errorText_;
  QWidget* checkAgainError_;
  QVBoxLayout* afterSigning_;
  SuccessSnackbar* success_ = nullptr;
  QWidget* newDocument_;
  QVBoxLayout* batchSlot_;
  SuccessSnackbar* batch_ = nullptr;
  QPushButton* batchDetails_ = nullptr;
  QToolButton* settings_;
  Reactive sectionReactive_;
  Reactive listReactive_;
  Reactive afterReactive_;
  Reactive batchReactive_;
  Reactive statusReactive_;
};

}  // namespace velmora::direzezoz
