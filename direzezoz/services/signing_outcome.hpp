#pragma once

// What came of one press of "Sign", of keeping a reduced signature, and of
// adding long-term proof to the open document: one value each, never a set
// of flags that could contradict each other. The card's state and the words
// the user reads follow from it, the same way on every path.

#include "models/signature_level.hpp"
#include "models/signing_warning.hpp"
#include "state/signing_state.hpp"
#include "validation/validation_report.hpp"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

namespace velmora::direzezoz {

namespace outcome {

// Written to `path`, which is now the open document unless the user opened
// or closed another meanwhile (`opened` false: nothing shown changed).
struct Saved {
  QString path;
  bool opened = true;
};
// Signed below B-LTV: nothing is written unless the user keeps it.
struct Reduced {
  sigcard::SignatureLevel level = sigcard::SignatureLevel::padesBB;
  QByteArray signedBytes;
  std::vector<sigcard::SigningWarning> warnings;
};
// The user stopped it (the PIN question, the save dialog, the window closed).
struct Cancelled {};
// The token went away before or while it signed.
struct TokenRemoved {};
// Anything else, in the words the user reads.
struct Failed {
  QString message;
};
// Long-term proof added and saved to `path`, the open document now; `lowest`
// is the lowest level a raised signature reached.
struct Extended {
  QString path;
  validation::PadesLevel lowest = validation::PadesLevel::bLTA;
  bool notes = false;  // some trust service could not be reached
};

}  // namespace outcome

using SigningOutcome = std::variant<outcome::Saved, outcome::Reduced, outcome::Cancelled,
                                    outcome::TokenRemoved, outcome::Failed>;
using ExtensionOutcome = std::variant<outcome::Extended, outcome::Cancelled, outcome::Failed>;

// The certificate card's state once the attempt has come to `result`.
SigningState cardStateAfter(const SigningOutcome& result);

// Saved, and the saved file is what the window shows now.
bool savedAsOpenDocument(const SigningOutcome& result);

// The failure's words, or nothing for an outcome that is no failure.
std::optional<QString> failureText(const SigningOutcome& result);

template <typename Kind, typename Outcome>
bool is(const Outcome& result) {
  return std::holds_alternative<Kind>(result);
}

}  // namespace velmora::direzezoz
