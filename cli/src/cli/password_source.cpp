/*
 * Resolves a password from a file's first line or an environment variable, the file winning if
 * both are named. A named source that cannot be read throws and never falls back, so nullopt means
 * that none was named.
 */
#include "cli/password_source.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace velmora::cli {

std::optional<std::string> passwordFromFileOrEnv(const std::string& file, const std::string& env) {
  if (!file.empty()) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) {
      throw std::runtime_error("Cannot read the password file " + file);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  if (!env.empty()) {
    const char* value = std::getenv(env.c_str());
    if (value == nullptr) throw std::runtime_error(env + " is not set");
    return std::string(value);
  }
  return std::nullopt;
}

}  // namespace velmora::cli
