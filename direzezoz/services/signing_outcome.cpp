/*
 * Turns the one value a signing attempt ended with into what the interface needs: the card's
 * state, whether the saved file is on screen, and the error words. The functions keep no state of
 * their own, so they can be called in any order.
 */
#include "services/signing_outcome.hpp"

#include <QCoreApplication>

namespace velmora::direzezoz {

SigningState cardStateAfter(const SigningOutcome& result) {
  // One overload per alternative and no catch-all: an outcome added to the variant does not
  // compile here until it is given a state.
  struct Rule {
    SigningState operator()(const outcome::Saved&) const { return SigningState::signed_; }
    // The user decides first; the card waits meanwhile.
    SigningState operator()(const outcome::Reduced&) const { return SigningState::signing; }
    SigningState operator()(const outcome::Cancelled&) const { return SigningState::idle; }
    // The card shows the lost token itself; it is usable once it is back.
    SigningState operator()(const outcome::TokenRemoved&) const { return SigningState::idle; }
    SigningState operator()(const outcome::Failed&) const { return SigningState::error; }
  };
  return std::visit(Rule{}, result);
}

bool savedAsOpenDocument(const SigningOutcome& result) {
  const auto* saved = std::get_if<outcome::Saved>(&result);
  return saved != nullptr && saved->opened;
}

std::optional<QString> failureText(const SigningOutcome& result) {
  if (const auto* failed = std::get_if<outcome::Failed>(&result)) return failed->message;
  if (is<outcome::TokenRemoved>(result)) {
    return QCoreApplication::translate(
        "CertificateCard", "Token was disconnected. Reconnect the token and try again.");
  }
  return std::nullopt;
}

}  // namespace velmora::direzezoz
