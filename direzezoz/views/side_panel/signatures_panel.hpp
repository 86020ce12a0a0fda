#pragma once

// The right-hand panel of the main screen, in three sections from top to
// bottom: the token search and its certificate cards (with the document
// information under them), the notice after a signing with "New document",
// and the notice after a batch; then the settings button.

#include <QWidget>

class QPushButton;
class QToolButton;

namespace velmora::direzezoz {

class AfterSigningNotice;
class BatchNotice;
class CertificateCard;
class SuccessSnackbar;
class TokenSection;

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
  SuccessSnackbar* successNotice() const;
  SuccessSnackbar* batchNotice() const;
  QPushButton* batchDetailsButton() const;
  QWidget* newDocumentButton() const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void retranslate();

  TokenSection* token_;
  AfterSigningNotice* afterSigning_;
  BatchNotice* batch_;
  QToolButton* settings_;
};

}  // namespace velmora::direzezoz
