#pragma once

// Shared pieces of the engine's tests: the lab's signer as a token would
// present it, and a signing function over its key.

#include "engine/qes_icon.hpp"
#include "lab_test.hpp"
#include "models/qes_certificate_from_der.hpp"
#include "models/signing_config.hpp"
#include "trust/external_signer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>

namespace velmora::sigcard::test {

inline QesCertificate labSigner() {
  return qesCertificateFromDer(testing::sharedLab().pki().get(testing::lab::kSigner).der());
}

// Signs with the lab signer's key, counting the calls.
inline SigningCallback labSigningCallback(std::shared_ptr<std::atomic<int>> calls = nullptr) {
  return [calls](const Bytes& digest, const Bytes&, const std::optional<std::string>&) {
    if (calls) ++*calls;
    return testing::signDigest(testing::sharedLab().pki().get(testing::lab::kSigner).key(), digest);
  };
}

inline SigningConfig configFor(const QesCertificate& certificate,
                               std::optional<PageRect> rect = std::nullopt,
                               std::optional<int> pageIndex = std::nullopt) {
  return SigningConfig(certificate, qesIconPng(), rect, pageIndex, testing::sharedLab().tsaUrl());
}

}  // namespace velmora::sigcard::test
