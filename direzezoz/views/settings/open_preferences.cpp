#include "views/settings/open_preferences.hpp"

#include "channels/app_method_channel.hpp"
#include "tessel_app/app/app_navigation.hpp"

namespace velmora::direzezoz {

using channels::EncodableValue;
using channels::MethodCall;

QCoro::Task<void> openPreferences(QString currentPath, std::function<QCoro::Task<void>()> open) {
  if (currentPath == QStringLiteral("/settings")) co_return;
  co_await open();
}

QCoro::Task<void> openPreferencesNow() {
  const QString current = tessel::App::currentPath();  // StateError before the frame exists
  co_await openPreferences(current, []() -> QCoro::Task<void> {
    co_await tessel::App::pushNamed(QStringLiteral("/settings"));
  });
}

void registerPreferencesMenuChannel() {
  channels::AppMethodChannel(std::string("direzezoz/menu"))
      .setMethodCallHandler([](MethodCall call) -> QCoro::Task<EncodableValue> {
        // Other methods are ignored; every call is answered without a value,
        // at once: the settings stay open long after the call.
        if (call.method == "openPreferences") openPreferencesNow();
        co_return EncodableValue();
      });
}

}  // namespace velmora::direzezoz
