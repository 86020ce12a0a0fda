#include "sigcard_windows_plugin.h"

#include <string>

namespace sigcard_windows {

void SigcardWindowsPlugin::registerPlugin(velmora::channels::PluginRegistrarWindows& registrar) {
  velmora::channels::MethodChannel channel(registrar.messenger(), "sigcard_windows");
  auto plugin = std::make_unique<SigcardWindowsPlugin>(&registrar);
  // The registrar owns the plugin and outlives the handler's use of it: it
  // destroys the plugin only when the host shuts the messenger down.
  SigcardWindowsPlugin* target = plugin.get();
  channel.setMethodCallHandler(
      [target](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        target->dispatchCall(call, std::move(result));
      });
  registrar.addPlugin(std::move(plugin));
}

SigcardWindowsPlugin::~SigcardWindowsPlugin() {
  // The channel's handler points at this plugin: a call arriving after the
  // host's shutdown finds no handler instead of a plugin that is gone.
  if (messenger_ != nullptr) {
    velmora::channels::MethodChannel(messenger_, "sigcard_windows").setMethodCallHandler(nullptr);
  }
  session_.reset();  // its key before the provider
  if (provider_ != 0) {
    NCryptFreeObject(provider_);
    provider_ = 0;
  }
}

HWND SigcardWindowsPlugin::hostWindow() const {
  return registrar_ != nullptr ? static_cast<HWND>(registrar_->view()) : nullptr;
}

void SigcardWindowsPlugin::dispatchCall(const MethodCall& call,
                                        std::unique_ptr<MethodResult> result) {
  // Never into the token twice at once: a call delivered by the PIN dialog's
  // message loop is turned away, and the caller may try again.
  if (handling_) {
    result->error("TOKEN_BUSY", "The token is busy with another request");
    return;
  }
  handling_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{handling_};
  const std::string& method = call.method;
  if (method == "initialize") {
    handleInitialize(*result);
  } else if (method == "dispose") {
    handleDispose(*result);
  } else if (method == "isTokenAvailable") {
    handleIsTokenAvailable(*result);
  } else if (method == "getCertificates") {
    handleGetCertificates(call.arguments, *result);
  } else if (method == "signData") {
    handleSignData(call.arguments, *result);
  } else if (method == "getPinRetryCount") {
    handleGetPinRetryCount(call.arguments, *result);
  } else if (method == "beginSigningSession") {
    handleBeginSigningSession(call.arguments, *result);
  } else if (method == "endSigningSession") {
    handleEndSigningSession(*result);
  } else {
    result->notImplemented();
  }
}

}  // namespace sigcard_windows
