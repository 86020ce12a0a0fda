#pragma once

#include <stdexcept>

namespace velmora::tessel {

// An operation used in a state that does not allow it.
class StateError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

}  // namespace velmora::tessel
