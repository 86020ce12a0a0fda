// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Everything the validator found about one signature: signer, status and
// level, signing time and where it comes from, timestamps, the issuer chain
// up to the trust anchor, the revocation data used, the revision it signed
// and what changed after it, and why. Plain text from the file is never
// shown as markup.

#include "state/document_state.hpp"

#include <QDialog>

namespace velmora::direzezoz {

class SignatureDetailsDialog : public QDialog {
  Q_OBJECT

 public:
  SignatureDetailsDialog(const SignatureInfo& signature, qsizetype fileSize,
                         QWidget* parent = nullptr);
  // The rows on show, "label: value" (for tests).
  QStringList texts() const;

 private:
  QStringList texts_;
};

}  // namespace velmora::direzezoz
