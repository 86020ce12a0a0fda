/*
 * Captures up to 64 return addresses and writes each as a numbered line, with C++ names demangled
 * where possible and the raw text kept otherwise.
 */
#include "tessel_app/core/utils/stack_trace.hpp"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace velmora::tessel {
namespace {

// "module(mangled+0x1f) [0x...]" with the mangled name made readable.
std::string readable(const char* symbol) {
  std::string line(symbol);
  const auto open = line.find('(');
  const auto plus = line.find('+', open);
  // A frame such as "module(+0x1f)" has no name to demangle.
  if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return line;
  const std::string mangled = line.substr(open + 1, plus - open - 1);
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
  if (status != 0 || !demangled) return line;
  // For "module(_Z3foov+0x1f)" the seven characters from position 7 become "foo()".
  return line.substr(0, open + 1) + demangled.get() + line.substr(plus);
}

}  // namespace

std::string currentStackTrace(int skipFrames) {
  void* frames[64];
  const int count = backtrace(frames, 64);
  // The strings share one block with the array, so a single free releases them.
  std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count),
                                                       &std::free);
  std::string text;
  // The default skip of 1 drops this function's own frame, and numbering restarts at 0.
  for (int i = skipFrames; i < count; ++i) {
    text += "#" + std::to_string(i - skipFrames) + "  ";
    text += symbols ? readable(symbols.get()[i]) : std::string("?");
    text += '\n';
  }
  return text;
}

}  // namespace velmora::tessel
