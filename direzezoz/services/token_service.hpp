#pragma once

// Finds the connected token, lists the certificates that can sign and reads
// each one's PIN retry counter, and publishes the outcome in the token state.
// Runs at start-up and on "Check again"; never polls.

#include <QCoro/QCoroTask>

namespace velmora::direzezoz {

// The start-up step: one search.
QCoro::Task<void> initializeTokenService();
// Never fails: every failure ends in the token state.
QCoro::Task<void> searchTokens();

}  // namespace velmora::direzezoz
