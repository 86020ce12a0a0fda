// Benchmark (not a test): the wall time of one time-stamp request against a
// TSA at its worst, with the real clock, waits and libcurl time-outs. Each
// case must end, unusable, within about the 30-second budget.
//
//   tsa-budget-bench

#include "devlog/dev_log.hpp"
#include "exceptions/sig_card_exception.hpp"
#include "testing/trust_services_lab.hpp"
#include "trust/external_signer.hpp"
#include "trust/tsa_client.hpp"

#include <chrono>
#include <cstdio>

using namespace velmora;
using namespace std::chrono_literals;

int main() {
  devlog::setStderrEnabled(false);
  testing::TrustServicesLab services;
  struct Case {
    const char* name;
    testing::Fault fault;
  };
  const Case cases[] = {
      {"fails (503) just before the budget", {.httpStatus = 503, .delay = 29500ms}},
      {"fails (503) after 12 s each time", {.httpStatus = 503, .delay = 12s}},
      {"hangs", {.delay = 120s}},
      {"drips one byte a second", {.drip = true}},
  };
  const Bytes digest = sigcard::calculateSha256(bytesOf("budget"));
  for (const Case& c : cases) {
    services.clearFaults();
    services.clearRequests();
    services.setFault(testing::Endpoint::tsa, c.fault);
    const auto start = std::chrono::steady_clock::now();
    std::string outcome = "granted";
    try {
      sigcard::TsaClient client(services.tsaUrl());
      (void)client.getTimestamp(digest);
    } catch (const sigcard::TsaUnavailableException& error) {
      outcome = "unusable";
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-36s %6.1f s  %zu request(s)  %s\n", c.name, seconds,
                services.requests(testing::Endpoint::tsa).size(), outcome.c_str());
  }
  return 0;
}
