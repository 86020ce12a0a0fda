// What the window and the command line do with every signed file a user
// opens: every signature and document timestamp judged (offline, against a
// fixed clock and no anchors, so that a run depends on the input alone),
// and every earlier revision compared with the whole file, as the revision
// analysis does for each signature. Whatever the input, nothing may crash or
// hang; a bad file gets an error, and what is reported stays inside it.

#include "fuzz_support.hpp"
#include "pdf/pdf_errors.hpp"
#include "pdf/revision_analysis.hpp"
#include "validation/signature_validator.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace velmora;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const BytesView input(data, size);
  validation::ValidationOptions options;
  options.offline = true;
  options.now = std::chrono::system_clock::time_point{std::chrono::seconds{1'800'000'000}};
  try {
    for (const auto& report : validation::validatePdf(input, options)) {
      if (report.revisionEnd > input.size()) __builtin_trap();  // a revision beyond the file
      (void)validation::signedRevision(input, report);
    }
  } catch (const std::exception&) {
    // Refused with an error: what a bad file must get.
  }

  // Each revision the file's own end markers close, against the whole file:
  // the harness cuts where a writer would have ended an update.
  constexpr std::string_view kEnd = "%%EOF";
  int compared = 0;
  for (std::size_t at = 0; at + kEnd.size() <= size && compared < 6; ++at) {
    if (std::string_view(reinterpret_cast<const char*>(data) + at, kEnd.size()) != kEnd) continue;
    std::size_t end = at + kEnd.size();
    while (end < size && (data[end] == '\r' || data[end] == '\n')) ++end;
    if (end >= size) break;
    ++compared;
    try {
      (void)pdf::compareRevisions(input.first(end), input);
    } catch (const std::exception&) {
      // An earlier revision that cannot be read is an error, never a crash.
    }
  }
  return 0;
}
