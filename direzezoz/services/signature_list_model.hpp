#pragma once

// The open document's signatures as a list model: one row per signature, in
// the file's order, with the words its row shows and what can be done from
// it. It follows the document state. A list of other signatures resets it;
// the same signatures with rows more or fewer at the end insert or remove
// only those; new verdicts on the same signatures, and a change of language,
// change rows in place. A view thus keeps its rows, and the keyboard focus
// in them, when the file is read again after adding long-term proof.

#include "state/document_state.hpp"
#include "state/reactive.hpp"

#include <QAbstractListModel>
#include <QList>
#include <QString>

namespace velmora::direzezoz {

// The signer (or "Unknown signer") and, when known, " — " and the date as
// dd.MM.yyyy HH:mm in local time.
QString signatureRowText(const SignatureInfo& signature);

class SignatureListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  // Qt::DisplayRole is the signer line (signatureRowText), Qt::ToolTipRole
  // the status words alone (what the row's mark says).
  enum Role {
    statusRole = Qt::UserRole + 1,  // validation::SignatureStatus, as an int
    levelRole,                      // validation::PadesLevel, as an int
    statusLineRole,                 // the status words and the level: "Valid · PAdES-B-T"
    trustedRole,                    // it holds up: the seal (SignatureInfo::trusted)
    brokenOrChangedRole,            // its mark is an error (SignatureInfo::brokenOrChanged)
    // For a B-LTA signature whose proof runs out within the renewal window,
    // or has run out: when, and what to do; empty otherwise.
    expiryLineRole,
    proofExpiredRole,  // that day is past: no renewal can help any more
    // What the row offers.
    showSignedVersionRole,  // changed after signing: the version it signed
    addLongTermProofRole,   // below B-LTA and intact
    renewalDueRole,         // B-LTA, its proof about to run out
  };

  explicit SignatureListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // The signature of `row` (for its details and its actions).
  const SignatureInfo& signatureAt(int row) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void follow(const QList<SignatureInfo>& next);

  QList<SignatureInfo> rows_;
  Reactive reactive_;
};

}  // namespace velmora::direzezoz
