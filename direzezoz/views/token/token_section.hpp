#pragma once

// The token part of the side panel: the search while it runs, the
// certificate cards with the service line and the document's signatures
// under them, no token, or the search's error; and without a token, the
// document's signatures alone.

#include "state/reactive.hpp"

#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace velmora::direzezoz {

class CertificateCard;

// The token-setup page on the documentation site this build names.
QString tokenSetupUrl();

class TokenSection : public QWidget {
  Q_OBJECT

 public:
  // `documentSignatures` makes the view of the open document's signatures,
  // listed under the cards (and alone while no token is listed): the panel
  // that puts the sections together decides what it is.
  explicit TokenSection(std::function<QWidget*()> documentSignatures = {},
                        QWidget* parent = nullptr);

  // "searching", "list", "noTokens" or "error".
  QString sectionName() const;
  QString errorText() const;
  QString serviceStatusLine() const;
  QList<CertificateCard*> cards() const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void rebuildSection();
  void rebuildList();
  void retranslate();

  QStackedLayout* section_;
  QWidget* searching_;
  QLabel* searchingText_;
  QScrollArea* list_;
  QWidget* documentInfoAlone_ = nullptr;  // the signatures while no token is listed
  QVBoxLayout* cardsLayout_;
  QLabel* serviceStatus_;
  QWidget* noTokens_;
  QLabel* noTokensText_;
  QLabel* howToLink_;
  QWidget* checkAgainNoTokens_;
  QWidget* errorView_;
  QLabel* errorText_;
  QWidget* checkAgainError_;
  Reactive sectionReactive_;
  Reactive listReactive_;
  Reactive statusReactive_;
};

}  // namespace velmora::direzezoz
