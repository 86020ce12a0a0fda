#pragma once

#include <string>

namespace velmora::tessel {

// The calling thread's stack as text, one frame per line, innermost first.
std::string currentStackTrace(int skipFrames = 1);

}  // namespace velmora::tessel
