#pragma once

// The token plugin: one method channel, "sigcard_windows", whose calls run on
// the host's platform thread one at a time, each answered exactly once before
// its handler returns.

#include "channels/plugin_client.hpp"
#include "win32_api.h"
#include "win_resources.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace sigcard_windows {

using velmora::channels::EncodableValue;
using velmora::channels::MethodCall;
using velmora::channels::MethodResult;

class SigcardWindowsPlugin final : public velmora::channels::Plugin {
 public:
  static void registerPlugin(velmora::channels::PluginRegistrarWindows& registrar);

  explicit SigcardWindowsPlugin(velmora::channels::PluginRegistrarWindows* registrar = nullptr)
      : registrar_(registrar),
        messenger_(registrar != nullptr ? registrar->messenger() : nullptr) {}
  ~SigcardWindowsPlugin() override;
  SigcardWindowsPlugin(const SigcardWindowsPlugin&) = delete;
  SigcardWindowsPlugin& operator=(const SigcardWindowsPlugin&) = delete;

  void dispatchCall(const MethodCall& call, std::unique_ptr<MethodResult> result);

 private:
  // Certificate enumeration (certificate_enumeration.cpp).
  void handleInitialize(MethodResult& result);
  void handleDispose(MethodResult& result);
  void handleIsTokenAvailable(MethodResult& result);
  void handleGetCertificates(const EncodableValue& arguments, MethodResult& result);
  // Hash signing and the PIN counter (hash_signing.cpp).
  void handleSignData(const EncodableValue& arguments, MethodResult& result);
  void handleGetPinRetryCount(const EncodableValue& arguments, MethodResult& result);
  // A signing session (hash_signing.cpp): the key of one certificate is kept
  // from its first signature to the session's end, so that the provider's
  // login, and with it the PIN, serves every signature of a batch.
  void handleBeginSigningSession(const EncodableValue& arguments, MethodResult& result);
  void handleEndSigningSession(MethodResult& result);

  // The host's window, in front of which the provider's PIN dialog opens.
  HWND hostWindow() const;

  struct SigningSession {
    std::vector<std::uint8_t> keyId;
    std::unique_ptr<CertificateKey> key;  // from the session's first signature on
  };
  std::optional<SigningSession> session_;

  // The smart-card key storage provider; 0 while not initialised.
  NCRYPT_PROV_HANDLE provider_ = 0;
  velmora::channels::PluginRegistrarWindows* registrar_;
  VelmoraMessengerRef messenger_;
  // A call is being handled: the provider's PIN dialog runs a message loop,
  // which may deliver another call before this one has replied.
  bool handling_ = false;
};

}  // namespace sigcard_windows
