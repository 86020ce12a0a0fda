#pragma once

// The PIN of a token without a system dialog of its own: the backend asks the
// host through a prompt that the host installs (a dialog in the desktop
// program, the terminal or an environment variable in the command-line signer).
// A PIN lives only in a SecretPin, which wipes its memory when it goes.

#include <functional>
#include <optional>
#include <string>

namespace velmora::win32 {

// Bytes that are wiped before their memory is given back.
class SecretPin {
 public:
  SecretPin() = default;
  // Copied straight from the caller's buffer, which the caller wipes.
  SecretPin(const char* data, std::size_t size) : pin_(data, size) {}
  explicit SecretPin(const std::string& pin) : pin_(pin) {}
  SecretPin(SecretPin&& other) noexcept : pin_(std::move(other.pin_)) { other.wipe(); }
  SecretPin& operator=(SecretPin&& other) noexcept;
  SecretPin(const SecretPin&) = delete;
  SecretPin& operator=(const SecretPin&) = delete;
  ~SecretPin() { wipe(); }

  const std::string& value() const { return pin_; }
  void wipe();

 private:
  std::string pin_;
};

struct PinRequest {
  std::string tokenLabel;
  std::optional<int> attemptsLeft;  // when the token says
  bool retryAfterWrongPin = false;  // the PIN just given was wrong
  // The token says a wrong PIN was given since the last login, without a
  // count (PKCS#11's CKF_USER_PIN_COUNT_LOW): few attempts are left.
  bool fewAttemptsLeft = false;
};

struct PinPrompt {
  // The PIN, or nullopt when the user cancels. Called on the signing thread;
  // the host brings the question to the user wherever that is.
  std::function<std::optional<SecretPin>(const PinRequest&)> askPin;
  // A token with its own PIN pad: told before (true) and after (false) the
  // token waits for the PIN on the reader.
  std::function<void(const std::string& tokenLabel, bool waiting)> pinPadNotice;
};

void setPinPrompt(PinPrompt prompt);
PinPrompt pinPrompt();  // a copy: the host may replace it meanwhile

// A prompt installed for as long as this lives; the one before comes back
// when it goes.
class InstalledPinPrompt {
 public:
  explicit InstalledPinPrompt(PinPrompt installed) : previous_(pinPrompt()) {
    setPinPrompt(std::move(installed));
  }
  ~InstalledPinPrompt() { setPinPrompt(std::move(previous_)); }
  InstalledPinPrompt(const InstalledPinPrompt&) = delete;
  InstalledPinPrompt& operator=(const InstalledPinPrompt&) = delete;

 private:
  PinPrompt previous_;
};

// A no-echo question on the controlling terminal (/dev/tty); nullopt when
// there is none or the user ends the input.
std::optional<SecretPin> askPinOnTerminal(const PinRequest& request);

}  // namespace velmora::win32
