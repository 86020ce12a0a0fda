#pragma once

// Errors that report a caller's mistake rather than a failure of the world:
// a bad argument, a call in the wrong state, an operation that is not offered.

#include <stdexcept>
#include <string>

namespace velmora::sigcard {

// An argument that is refused. what() reads
// "Invalid argument(s) (name): message: value".
class ArgumentError : public std::invalid_argument {
 public:
  ArgumentError(std::string name, std::string message, std::string invalidValue)
      : std::invalid_argument("Invalid argument(s) (" + name + "): " + message + ": " +
                              invalidValue),
        name_(std::move(name)),
        message_(std::move(message)),
        invalidValue_(std::move(invalidValue)) {}
  // An argument error without a named argument or value: what() is the message.
  explicit ArgumentError(std::string message)
      : std::invalid_argument(message), message_(std::move(message)) {}

  const std::string& name() const { return name_; }
  const std::string& message() const { return message_; }
  const std::string& invalidValue() const { return invalidValue_; }

 private:
  std::string name_;
  std::string message_;
  std::string invalidValue_;
};

// An operation called on an object in a state that does not allow it.
class StateError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// An operation that this implementation deliberately does not offer.
class UnsupportedOperationError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

}  // namespace velmora::sigcard
