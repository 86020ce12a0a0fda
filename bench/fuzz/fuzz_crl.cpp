// A CRL download, checked as the evidence for the lab signer.

#include "fuzz_support.hpp"
#include "trust/certificate_match.hpp"
#include "trust/revocation_checks.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>

using namespace velmora;
using namespace velmora::sigcard;

// Reads the signer certificate before the first input, so a PKI folder that cannot be read stops
// the run at once.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLog();
  (void)fuzz::labCertificate("signer");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const BytesView input(data, size);
  (void)certmatch::crlFromBody(input);
  const auto evidence =
      checkCrl(input, fuzz::labCertificate("signer"), fuzz::labCertificate("issuing-ca"),
               std::chrono::system_clock::now());
  // Evidence marked verified must carry the DER it rests on; the trap turns a breach into a crash
  // the fuzzer records.
  if (evidence.verified && evidence.der.empty()) __builtin_trap();
  return 0;
}
