#pragma once

#include <QString>
#include <QStringList>

namespace velmora::tessel {

// The application's configuration: the languages offered, in this order.
struct AppConfig {
  QStringList supportedLocales{QStringLiteral("en"), QStringLiteral("ru"), QStringLiteral("sr")};
};

}  // namespace velmora::tessel
