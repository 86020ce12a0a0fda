/*
 * Keeps one process-wide PIN prompt and offers a terminal question that can serve as its askPin. A
 * mutex guards the stored prompt, and callers get a copy, so the lock is not held while a user
 * answers. The terminal path collects the PIN in a stack buffer, moves it into a SecretPin and
 * then zeroes the buffer.
 */
#include "pin_prompt.hpp"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

namespace velmora::win32 {
namespace {

std::mutex& promptMutex() {
  static std::mutex mutex;
  return mutex;
}
PinPrompt& installedPrompt() {
  static PinPrompt prompt;
  return prompt;
}

// Not optimised away: the compiler must assume the volatile writes are seen.
void secureZero(char* data, std::size_t size) {
  volatile char* bytes = data;
  for (std::size_t i = 0; i < size; ++i) bytes[i] = 0;
}

void writeAll(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    // An error ends the output quietly; a short write goes on from where it stopped.
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace

SecretPin& SecretPin::operator=(SecretPin&& other) noexcept {
  if (this != &other) {
    wipe();
    pin_ = std::move(other.pin_);
    other.wipe();
  }
  return *this;
}

void SecretPin::wipe() {
  // Capacity, not size: a moved-from or shortened string may report no length while its characters
  // are still in the buffer.
  secureZero(pin_.data(), pin_.capacity());
  pin_.clear();
}

void setPinPrompt(PinPrompt prompt) {
  std::lock_guard lock(promptMutex());
  installedPrompt() = std::move(prompt);
}

PinPrompt pinPrompt() {
  std::lock_guard lock(promptMutex());
  return installedPrompt();
}

std::optional<SecretPin> askPinOnTerminal(const PinRequest& request) {
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) return std::nullopt;
  std::string question;
  if (request.retryAfterWrongPin) question += "Wrong PIN. ";
  question += "PIN for " + request.tokenLabel;
  if (request.attemptsLeft)
    question += " (" + std::to_string(*request.attemptsLeft) + " attempts left)";
  question += ": ";
  writeAll(tty, question);

  termios saved{};
  const bool isTerminal = ::tcgetattr(tty, &saved) == 0;
  if (isTerminal) {
    termios silent = saved;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // With ECHO off, ECHONL still shows the Enter, so later output starts on a new line.
    silent.c_lflag |= ECHONL;
    ::tcsetattr(tty, TCSAFLUSH, &silent);
  }
  // Read byte by byte into a buffer we wipe, so no copy of the PIN stays behind.
  char buffer[256];
  std::size_t length = 0;
  bool ended = false;
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(tty, &c, 1);
    if (n <= 0) {
      ended = true;
      break;
    }
    if (c == '\n' || c == '\r') break;
    if (length < sizeof(buffer)) buffer[length++] = c;
  }
  if (isTerminal) ::tcsetattr(tty, TCSAFLUSH, &saved);
  ::close(tty);
  std::optional<SecretPin> pin;
  // Enter alone gives an empty PIN; end of input or a read error gives nullopt, dropping whatever
  // was typed.
  if (!ended) pin.emplace(buffer, length);
  secureZero(buffer, sizeof(buffer));
  return pin;
}

}  // namespace velmora::win32
