#pragma once

// Per-certificate signing progress (keyed by the certificate's serial) and
// the success notice. Process-wide observables on the UI thread; maps are
// replaced, never changed in place.

#include <QDateTime>
#include <QMap>
#include <QProperty>
#include <QString>

#include <optional>

namespace velmora::direzezoz {

enum class SigningState { idle, signing, signed_, error };

struct SigningStates {
  QProperty<QMap<QString, SigningState>> signingStates;
  QProperty<QMap<QString, QDateTime>> signedDates;
  QProperty<std::optional<QString>> successPath;
  QProperty<bool> showSuccessSnackbar{false};
  QProperty<bool> isSigning;  // derived: some certificate is signing
  QProperty<bool> canSign;    // derived: a document is loaded

  SigningStates();
};

SigningStates& signingState();

void resetSigningState(const QString& key);
void clearSigningState();

}  // namespace velmora::direzezoz
