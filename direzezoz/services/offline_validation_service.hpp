#pragma once

// Whether the window judges signatures offline: nothing is fetched, and a
// signature is judged by what its file holds alone (otherwise a signer's
// missing CA certificates and revocation data are asked for at the
// locations its certificate names). The Settings switch, remembered in the
// preferences; VELMORA_VALIDATE_OFFLINE=1 makes it so whatever the switch says.

#include <QCoro/QCoroTask>
#include <QString>

namespace velmora::direzezoz {

inline const QString kOfflineValidationKey = QStringLiteral("direzezoz.validation.offline");

// Read on the UI thread: a load passes it on to its worker.
bool validatesOffline();
// The environment decides, and the switch cannot change it.
bool offlineValidationForced();
// Remembered for the next loads (not for the document open now).
QCoro::Task<void> setValidatesOffline(bool offline);

}  // namespace velmora::direzezoz
