#pragma once

// The exception family of the token layer. Consumers test by type; the text
// form (what()) is "SigCardException: " followed by the message for every member.

#include <optional>
#include <stdexcept>
#include <string>

namespace velmora::sigcard {

class SigCardException : public std::runtime_error {
 public:
  explicit SigCardException(std::string message)
      : std::runtime_error("SigCardException: " + message), message_(std::move(message)) {}

  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

class TokenRemovedException : public SigCardException {
 public:
  using SigCardException::SigCardException;
};

class TokenNotFoundException : public SigCardException {
 public:
  using SigCardException::SigCardException;
};

// The user cancelled the PIN question.
class UserCancelledException : public SigCardException {
 public:
  using SigCardException::SigCardException;
};

// The PIN is blocked (0 attempts left) or nearly blocked (1 or 2, or unknown).
class PinException : public SigCardException {
 public:
  PinException(std::string message, std::optional<int> retriesRemaining)
      : SigCardException(std::move(message)), retriesRemaining_(retriesRemaining) {}

  std::optional<int> retriesRemaining() const { return retriesRemaining_; }

 private:
  std::optional<int> retriesRemaining_;
};

// The time-stamping service cannot be used: "TSA server unavailable: <service>
// (<reason>)". The time-stamping client names the default service, whatever
// URL it was given.
class TsaUnavailableException : public SigCardException {
 public:
  TsaUnavailableException(const std::string& service, const std::string& reason);
};

}  // namespace velmora::sigcard
