#pragma once

// The one translation of a failure into the signing error its callers see:
// a token error keeps its kind (removed, PIN, cancelled) and its message; any
// other token error is a failed signature creation; a PDF the signing may not
// touch is a processing failure; anything else is unknown.

#include "models/signing_error.hpp"

#include <exception>

namespace velmora::sigcard {

SigningError signingErrorOf(const std::exception& failure);

}  // namespace velmora::sigcard
