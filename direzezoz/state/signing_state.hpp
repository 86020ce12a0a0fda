#pragma once

// Per-certificate signing progress (keyed by the certificate's serial) and
// the success notice. Observables of the application's context on the UI thread; maps are
// replaced, never changed in place.

#include <QDateTime>
#include <QMap>
#include <QProperty>
#include <QString>

#include <optional>

namespace velmora::direzezoz {

struct DocumentState;

enum class SigningState { idle, signing, signed_, error };

struct SigningStates {
  QProperty<QMap<QString, SigningState>> signingStates;
  QProperty<QMap<QString, QDateTime>> signedDates;
  QProperty<std::optional<QString>> successPath;
  QProperty<bool> showSuccessSnackbar{false};
  // Long-term proof added to (or renewed on) the open document's signatures:
  // running, and what came of it, in the interface language.
  QProperty<bool> extending{false};
  QProperty<std::optional<QString>> extensionNotice;
  QProperty<bool> extensionFailed{false};
  QProperty<bool> isSigning;  // derived: some certificate is signing
  QProperty<bool> canSign;    // derived: a document is loaded

  explicit SigningStates(const DocumentState& document);
};

// The application context's (state/app_context.hpp).
SigningStates& signingState();

void resetSigningState(const QString& key);
void clearSigningState();

}  // namespace velmora::direzezoz
