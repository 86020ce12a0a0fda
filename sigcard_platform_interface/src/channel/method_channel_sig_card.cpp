/*
 * Forwards token operations to the host over one method channel and converts the replies to the
 * interface's types. Each operation suspends until its reply arrives, except sign(), which fails
 * without contacting the host.
 */
#include "channel/method_channel_sig_card.hpp"

#include "channel/certificate_wire.hpp"
#include "exceptions/usage_errors.hpp"

namespace velmora::sigcard {

using channels::EncodableMap;
using channels::EncodableValue;

MethodChannelSigCard::MethodChannelSigCard(channels::HostMessenger* messenger)
    : channel_("sigcard", messenger) {}

QCoro::Task<void> MethodChannelSigCard::initialize() {
  co_await channel_.invokeMethod("initialize");
}

QCoro::Task<void> MethodChannelSigCard::dispose() { co_await channel_.invokeMethod("dispose"); }

QCoro::Task<bool> MethodChannelSigCard::isTokenAvailable() {
  // A missing reply or one that isn't a bool counts as no token, whereas getCertificates() fails
  // on a reply of the wrong type.
  const EncodableValue reply = co_await channel_.invokeMethod("isTokenAvailable");
  const bool* available = reply.getIf<bool>();
  co_return available != nullptr&&* available;
}

QCoro::Task<std::vector<QesCertificate>> MethodChannelSigCard::getCertificates() {
  EncodableMap arguments;
  arguments.emplace("onlyForSigning", true);
  const EncodableValue reply =
      co_await channel_.invokeMethod("getCertificates", EncodableValue(std::move(arguments)));
  // The radix must match the channel's text: "10" becomes the byte 0x0A here, but would be 0x10 if
  // read as hexadecimal.
  co_return certificatesFromReply(reply, SerialRadix::decimal);
}

QCoro::Task<SigningResult> MethodChannelSigCard::sign(Bytes, SigningConfig) {
  throw UnsupportedOperationError("sign() must be implemented by platform-specific package");
  // Never reached: the co_return makes this a coroutine, so the failure
  // reaches the caller when it awaits, like every failure of this interface.
  co_return SigningResult::failed(SigningError{});
}

}  // namespace velmora::sigcard
