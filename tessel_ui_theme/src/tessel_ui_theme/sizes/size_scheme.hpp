#pragma once

// The numeric steps of the desktop layout.

#include <array>
#include <string>

namespace velmora::tessel {

struct SizeScheme {
  std::array<int, 8> spacing{2, 4, 10, 16, 20, 26, 34, 46};
  std::array<int, 5> radius{6, 8, 10, 13, 20};
  std::array<int, 3> icon{13, 18, 22};
  std::string toString() const { return "SizeScheme(desktop)"; }
};

}  // namespace velmora::tessel
