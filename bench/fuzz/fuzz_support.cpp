/*
 * Gives the fuzz targets their lab certificates and a silent log. A certificate is read from disk
 * when first asked for and kept until the process ends, so later inputs cost no file access.
 */
#include "fuzz_support.hpp"

#include "devlog/dev_log.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

namespace velmora::fuzz {

const Bytes& labCertificate(const std::string& name) {
  static std::map<std::string, Bytes> loaded;
  if (const auto found = loaded.find(name); found != loaded.end()) return found->second;
  const char* directory = std::getenv("VELMORA_FUZZ_PKI");
  if (directory == nullptr) throw std::runtime_error("VELMORA_FUZZ_PKI is not set");
  std::ifstream in(std::string(directory) + "/" + name + ".cer", std::ios::binary);
  Bytes der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (der.empty()) throw std::runtime_error("no " + name + ".cer in " + directory);
  // Map entries keep their address when others are added, so references handed out earlier stay
  // valid.
  return loaded.emplace(name, std::move(der)).first->second;
}

void quietLog() { devlog::setStderrEnabled(false); }

}  // namespace velmora::fuzz
