// An OCSP responder's reply, checked as the evidence for the lab signer.

#include "fuzz_support.hpp"
#include "trust/ocsp_client.hpp"
#include "trust/revocation_checks.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>

using namespace velmora;
using namespace velmora::sigcard;

// Loads the signer up front: labCertificate throws when the PKI cannot be read, and that should
// end the run before any input is tried.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLog();
  (void)fuzz::labCertificate("signer");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const BytesView input(data, size);
  (void)ocspResponseHasResponseBytes(input);
  const auto evidence =
      checkOcspResponse(input, fuzz::labCertificate("signer"), fuzz::labCertificate("issuing-ca"),
                        std::chrono::system_clock::now());
  // Unverified evidence may come back empty; verified evidence without its DER stops the run here.
  if (evidence.verified && evidence.der.empty()) __builtin_trap();
  return 0;
}
