#include "cli/token_signing.hpp"

#include "channel/method_channel_sig_card.hpp"
#include "channels/host_messenger.hpp"
#include "channels/plugin_client.hpp"
#include "channels/qt_dispatcher.hpp"
#include "pin_prompt.hpp"
#include "pkcs11_backend.hpp"
#include "sigcard/sig_card.hpp"
#include "sigcard_windows/sigcard_windows.hpp"
#include "sigcard_windows_plugin_c_api.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <stdexcept>

namespace velmora::cli {
namespace {

// Runs a coroutine to its end on a nested event loop; gives its value or
// rethrows its failure.
template <typename T>
T runToEnd(QCoro::Task<T> task) {
  QEventLoop loop;
  bool done = false;
  std::exception_ptr failure;
  std::optional<T> result;
  auto runner = [&]() -> QCoro::Task<void> {
    try {
      result = co_await std::move(task);
    } catch (...) {
      failure = std::current_exception();
    }
    done = true;
    loop.quit();
  };
  auto running = runner();
  if (!done) loop.exec();
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

void runToEnd(QCoro::Task<void> task) {
  auto wrapped = [](QCoro::Task<void> inner) -> QCoro::Task<bool> {
    co_await std::move(inner);
    co_return true;
  };
  (void)runToEnd(wrapped(std::move(task)));
}

win32::PinPrompt promptFor(const TokenOptions& options) {
  win32::PinPrompt prompt;
  if (!options.pinEnv.empty()) {
    const std::string name = options.pinEnv;
    prompt.askPin = [name](const win32::PinRequest& request) -> std::optional<win32::SecretPin> {
      // The same PIN again would only spend another attempt.
      if (request.retryAfterWrongPin) {
        std::cerr << "direzezoz-sign: the PIN in " << name << " is wrong\n";
        return std::nullopt;
      }
      const char* value = std::getenv(name.c_str());
      if (value == nullptr) {
        std::cerr << "direzezoz-sign: " << name << " is not set\n";
        return std::nullopt;
      }
      return win32::SecretPin(value, std::strlen(value));
    };
  } else {
    prompt.askPin = win32::askPinOnTerminal;
  }
  prompt.pinPadNotice = [](const std::string& label, bool waiting) {
    if (waiting) std::cerr << "Enter the PIN of " << label << " on the reader's PIN pad.\n";
  };
  return prompt;
}

}  // namespace

// What a session owns, made in this order and torn down in reverse: the
// plugin shuts down before the PIN prompt and the token backend go, and the
// messenger it talked over goes last.
struct TokenSession::Impl {
  explicit Impl(const TokenOptions& options)
      : tokens(win32::makePkcs11Backend(
            {options.modulePath.empty() ? win32::defaultPkcs11Module() : options.modulePath})),
        pinPrompt(promptFor(options)) {}

  channels::QtDispatcher dispatcher{QCoreApplication::instance()};
  channels::HostMessenger messenger{dispatcher};
  win32::InstalledBackend tokens;
  win32::InstalledPinPrompt pinPrompt;
  std::unique_ptr<channels::HostRegistrar> registrar =
      std::make_unique<channels::HostRegistrar>(messenger);
};

TokenSession::TokenSession(const TokenOptions& options) : impl_(std::make_unique<Impl>(options)) {
  SigcardWindowsPluginCApiRegisterWithRegistrar(impl_->registrar->ref());
  sigcard::SigcardWindows::registerWith(&impl_->messenger);
  try {
    runToEnd(sigcard::SigCard::initialize());
  } catch (...) {
    // No destructor runs for a session that never started: the platform
    // must not keep pointing at the messenger that is about to go.
    sigcard::SigCardPlatform::setInstance(std::make_shared<sigcard::MethodChannelSigCard>());
    throw;
  }
}

TokenSession::~TokenSession() {
  try {
    runToEnd(sigcard::SigCard::dispose());
  } catch (...) {
  }
  sigcard::SigCardPlatform::setInstance(std::make_shared<sigcard::MethodChannelSigCard>());
}

std::vector<sigcard::QesCertificate> TokenSession::certificates() {
  return runToEnd(sigcard::SigCard::getCertificates());
}

void TokenSession::beginSigningSession(const sigcard::QesCertificate& certificate) {
  runToEnd(sigcard::SigCard::beginSigningSession(certificate.keyId()));
}

sigcard::SigningResult TokenSession::sign(Bytes pdf, const sigcard::SigningConfig& config) {
  return runToEnd(sigcard::SigCard::sign(std::move(pdf), config));
}

std::string serialHex(const sigcard::QesCertificate& certificate) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  for (const auto byte : certificate.serialNumber()) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0x0F]);
  }
  return text.empty() ? "00" : text;
}

}  // namespace velmora::cli
