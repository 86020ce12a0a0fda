#include "state/signing_state.hpp"

#include "state/document_state.hpp"

#include <algorithm>

namespace velmora::direzezoz {

SigningStates::SigningStates(const DocumentState& document) {
  isSigning.setBinding([this] {
    const auto states = signingStates.value();
    return std::any_of(states.cbegin(), states.cend(),
                       [](SigningState state) { return state == SigningState::signing; });
  });
  // Never while an earlier revision is on show: the signature would go on
  // the file, which the user is not looking at; never without a page to put
  // it on.
  canSign.setBinding([&document] {
    return document.hasDocument.value() && !document.shownRevision.value() &&
           document.pageCount.value() > 0;
  });
}

void resetSigningState(const QString& key) {
  auto states = signingState().signingStates.value();
  states.insert(key, SigningState::idle);
  signingState().signingStates = states;
}

void clearSigningState() {
  auto& state = signingState();
  state.signingStates = QMap<QString, SigningState>();
  state.signedDates = QMap<QString, QDateTime>();
  state.successPath = std::nullopt;
  state.showSuccessSnackbar = false;
  state.extensionNotice = std::nullopt;
  state.extensionFailed = false;
}

}  // namespace velmora::direzezoz
