#pragma once

// The host's native menu reaches the application on "direzezoz/menu".

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

namespace velmora::direzezoz {

void registerPreferencesMenuChannel();
// Opens the settings unless they are the current route.
QCoro::Task<void> openPreferencesNow();
QCoro::Task<void> openPreferences(QString currentPath, std::function<QCoro::Task<void>()> open);

}  // namespace velmora::direzezoz
