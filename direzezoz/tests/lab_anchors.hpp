#pragma once

// The lab's roots trusted through the setting, as the demo does, and a user
// configuration folder of the test's own; both as they were when it goes.

#include "testing/pki_generator.hpp"
#include "testing/temp_dir.hpp"
#include "testing/trust_services_lab.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace velmora::direzezoz::test {

class LabAnchors {
 public:
  LabAnchors(testing::TrustServicesLab& lab, const std::filesystem::path& dir) {
    const auto& pki = lab.pki();
    testing::writeBytes(dir / "roots.pem", bytesOf(pki.get(testing::lab::kRootCa).pem() +
                                                   pki.get(testing::lab::kTsaRootCa).pem()));
    if (const char* held = std::getenv("VELMORA_TRUST_ANCHORS")) previous_ = held;
    ::setenv("VELMORA_TRUST_ANCHORS", (dir / "roots.pem").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  ~LabAnchors() {
    if (previous_) {
      ::setenv("VELMORA_TRUST_ANCHORS", previous_->c_str(), 1);
    } else {
      ::unsetenv("VELMORA_TRUST_ANCHORS");
    }
    ::unsetenv("XDG_CONFIG_HOME");
  }
  LabAnchors(const LabAnchors&) = delete;
  LabAnchors& operator=(const LabAnchors&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace velmora::direzezoz::test
