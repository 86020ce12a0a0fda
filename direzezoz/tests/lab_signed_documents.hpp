#pragma once

// Documents signed by the engine against the lab, for the window's tests:
// what a user opens after signing elsewhere, at the level a test needs.

#include "bytes/bytes.hpp"
#include "engine/pdf_signer.hpp"
#include "engine_fixture.hpp"
#include "testing/pdf_fixtures.hpp"
#include "trust/ltv_assembler.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace velmora::direzezoz::test {

// No OCSP response, CRL or chain to be had: the signature stays at B-T.
class NoValidationMaterial final : public sigcard::LtvAssembler {
 public:
  sigcard::LtvData assemble(const std::vector<Bytes>&, BytesView) override {
    throw std::runtime_error("no validation material in this fixture");
  }
};

// A classic PDF signed with the lab signer: B-LTA, or B-T when `complete` is
// false; the document timestamp from `documentTsa` when given (the engine
// reads the authority from the environment, set back to `labTsaUrl` after).
inline Bytes labSignedDocument(const std::string& labTsaUrl, bool complete,
                               const std::string& documentTsa = {}) {
  sigcard::EngineOptions options;
  if (!complete) {
    options.ltvAssemblerFactory = [] { return std::make_unique<NoValidationMaterial>(); };
  }
  if (!documentTsa.empty()) ::setenv("VELMORA_TSA_URL", documentTsa.c_str(), 1);
  sigcard::DirEzezoz engine(std::make_unique<sigcard::CertificateChainBuilder>(), options);
  auto result = engine.sign(sigcard::test::configFor(sigcard::test::labSigner()),
                            testing::makeClassicPdf(), sigcard::test::labSigningCallback());
  engine.dispose();
  ::setenv("VELMORA_TSA_URL", labTsaUrl.c_str(), 1);
  EXPECT_TRUE(result.success());
  return result.success() ? result.signedPdfBytes() : Bytes{};
}

}  // namespace velmora::direzezoz::test
