#pragma once

#include <functional>

// Drives one signing attempt from the certificate card: the attempt, an error
// bar for a failure, the reduced-level dialog when the signature stayed below
// B-LTV, and the success notice.

#include "services/signing_outcome.hpp"
#include "services/signing_service.hpp"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QStringList>

class QWidget;

namespace velmora::direzezoz {

// "Signature level reduced": the level reached, the reasons, Cancel or Save.
class ReducedLevelDialog : public QDialog {
  Q_OBJECT

 public:
  ReducedLevelDialog(sigcard::SignatureLevel level, const QStringList& reasons,
                     QWidget* parent = nullptr);
  const QStringList& reasons() const { return reasons_; }

 private:
  QStringList reasons_;
};

// The certificate card's texts, in the current language.
QString cardText(const char* english);

// Asked before signing a document whose signatures are invalid or followed
// by changes they do not permit: true to sign all the same. The context's
// `dialogs.failedSignatures` replaces the question (tests; null: the dialog).
using FailedSignaturesPrompt = std::function<bool(QWidget* context, const QStringList& signers)>;

// The whole attempt; `context` is the view that started it (nothing is shown
// once it is gone).
QCoro::Task<void> showSigningDialog(QWidget* context, CertificateInfo info);
QCoro::Task<void> handleDegradation(QWidget* context, CertificateInfo info,
                                    outcome::Reduced reduced);

}  // namespace velmora::direzezoz
