#pragma once

// A password for the command line: never an argument (it would show in the
// process list and the shell's history), only the first line of a file or
// an environment variable.

#include <optional>
#include <string>

namespace velmora::cli {

// The password from `file` (first line, a trailing CR dropped) or from the
// variable `env`; nullopt when neither is named. std::runtime_error when the
// file cannot be read or the variable is not set.
std::optional<std::string> passwordFromFileOrEnv(const std::string& file, const std::string& env);

}  // namespace velmora::cli
