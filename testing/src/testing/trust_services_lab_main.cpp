// trust-services-lab: serves the lab PKI's time-stamping, OCSP, CRL and CA
// issuer endpoints on 127.0.0.1 until interrupted.

#include "testing/trust_services_lab.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

// Neither main's parser nor parseFaultSpec reads this text, so an option or fault key added there
// has to be added here by hand. As a raw string it prints as written, and ends at the first
// closing parenthesis followed by a double quote.
constexpr const char* kHelp =
    R"(Usage: trust-services-lab [--port N] [--pki-dir DIR] [--keep-alive] [--fault ENDPOINT:SPEC]...

Serves a private PKI's trust services on 127.0.0.1, for tests and the offline demo:
  POST /tsa                RFC 3161 time-stamping (SHA-256 imprints, nonce echoed,
                           TSA certificates included when the request asks)
  POST /ocsp/<ca>          OCSP for certificates issued by <ca>
  GET  /crl/<ca>.crl       the CRL of <ca> (DER)
  GET  /ca/<name>.cer      a lab certificate (DER), the CA issuers location
  GET  /files/<name>       files a test registered
  GET  /appcast/direzezoz/stable/linux   the update feed (one release, see
                           --update-version), its archive under /updates/, signed
                           with the lab's Ed25519 key

Options:
  --port N       port to listen on (default 0: a free port, printed at start)
  --pki-dir DIR  where the PKI lives. When DIR holds a PKI made for the same
                 address it is reused (short-lived-tsa issued again when it
                 has less than a week left; the whole PKI made anew when any
                 other certificate has); otherwise a new one is generated and
                 written there: <name>.pem, <name>.cer, <name>.key.pem for
                 root-ca, issuing-ca, signer, ocsp-responder, tsa-root-ca, tsa,
                 issuing-ca-tsa, short-lived-tsa, and base-url.txt. Without it
                 the PKI lives in memory only.
  --update-version V  the release the update feed offers (default: none);
                 the feed's public key is printed and, with --pki-dir, kept
                 in DIR/update-public-key.txt
  --keep-alive   let a client send further requests on its connection (as
                 real services do); by default each connection serves one
  --fault E:SPEC set a fault on endpoint E (tsa, ocsp, crl, ca, files, updates) at start
  --help         this text

Fault SPEC is a comma-separated list of:
  status=N       answer with HTTP status N (503, 404, 500, ...)
  count=N        only the next N requests (default: all)
  delay=MS       wait MS milliseconds before answering (a hang when long)
  drip           send the answer one byte a second
  empty          200 with an empty body
  malformed      200 with bytes that are not DER
  pem            the normal answer, PEM-armoured instead of DER
  tsa-status=N   a TimeStampResp with only PKIStatus N (2 = rejection)
  tsa-no-token   status granted without a token
  oversized=N    granted, with a valid token padded to N bytes
  tsa-wrong-imprint  a valid token over another digest
  tsa-wrong-nonce    a valid token with another nonce
  tsa-bad-signature  a token whose signature does not verify
  html           200 with an HTML page
  ocsp-status=N  an OCSPResponse with only responseStatus N (6 = unauthorized)
  ocsp-other-serial  a signed response about another serial number
  ocsp-bad-signature a response whose signature does not verify
  crl-bad-signature  a CRL signed with a key that is not the CA's

Time stamps: POST /tsa (the lab's TSA, under tsa-root-ca) or
POST /tsa/issuing-ca-tsa (a unit under the signer's issuing CA) or
POST /tsa/short-lived-tsa (a unit under tsa-root-ca whose certificate ends
30 days after the PKI was made: a document due for renewal).

While running, faults can also be set over HTTP from this machine:
  curl --data 'status=503,count=3' 'http://127.0.0.1:PORT/_lab/fault?endpoint=tsa'
  curl -X DELETE 'http://127.0.0.1:PORT/_lab/fault'
The services' requests so far, one "METHOD /path :client-port" line each
(DELETE empties the log):
  curl 'http://127.0.0.1:PORT/_lab/requests'
)";

// Written in a signal handler and read by main's wait loop: sig_atomic_t makes the write
// indivisible, and volatile makes the loop read it afresh each time.
volatile std::sig_atomic_t stopRequested = 0;

// Only sets the flag, because little else is allowed in a signal handler. The lab is torn down by
// its destructor when main returns.
void onSignal(int) { stopRequested = 1; }

}  // namespace

// Reads the options before it builds the lab, so a mistake in the last argument ends the program
// before a PKI is made or a port opened. Returns 0 after --help or a stop by signal, and 2 when a
// std::exception is thrown, by the parser or by the lab.
int main(int argc, char** argv) {
  using velmora::testing::LabOptions;
  LabOptions options;
  std::string updateVersion;
  // Held back until the lab exists, then applied in command-line order.
  std::vector<std::pair<velmora::testing::Endpoint, velmora::testing::Fault>> faults;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      // Takes the argument after the current option and moves i onto it, so the loop does not read
      // it as an option too. With --port at 1 and 8080 at 2, i becomes 2 here and the loop goes on
      // at 3. An option in last place throws.
      auto value = [&]() -> std::string {
        if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
        return argv[++i];
      };
      if (arg == "--help" || arg == "-h") {
        std::cout << kHelp;
        return 0;
      } else if (arg == "--port") {
        // Text without a leading number, or a number too big for int, makes stoi throw, which ends
        // in the catch below.
        options.port = std::stoi(value());
      } else if (arg == "--pki-dir") {
        options.pkiDirectory = value();
      } else if (arg == "--keep-alive") {
        options.keepAlive = true;
      } else if (arg == "--update-version") {
        updateVersion = value();
      } else if (arg == "--fault") {
        const std::string setting = value();
        const std::size_t colon = setting.find(':');
        // Without a colon, substr returns the whole setting, so a bare "tsa" still names an
        // endpoint. That is why the next check tests colon as well: npos + 1 wraps to 0, and the
        // endpoint's name would be parsed as the fault.
        const auto endpoint = velmora::testing::endpointFromName(setting.substr(0, colon));
        if (!endpoint || colon == std::string::npos) {
          throw std::invalid_argument("--fault needs ENDPOINT:SPEC, for example tsa:status=503");
        }
        // "tsa:status=503" has its colon at 3, which gives endpoint "tsa" and spec "status=503".
        faults.emplace_back(*endpoint, velmora::testing::parseFaultSpec(setting.substr(colon + 1)));
      } else {
        throw std::invalid_argument("unknown option " + arg + " (see --help)");
      }
    }
    velmora::testing::TrustServicesLab lab(options);
    // Faults and release are set before the address is printed, so a script that waits for that
    // line meets them from its first request.
    for (const auto& [endpoint, fault] : faults) lab.setFault(endpoint, fault);
    lab.updateFeed().publish(updateVersion);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // With --port 0 this is where the caller learns the port. The closing endl flushes, so a
    // reader on a pipe gets the text although the process now waits.
    std::cout << "trust-services-lab listening on " << lab.baseUrl() << "\n"
              << "  TSA: " << lab.tsaUrl() << "\n"
              << "  Update feed: " << lab.updateFeedUrl() << " (key "
              << lab.updateFeed().publicKeyBase64() << ")\n"
              << "  PKI: " << (options.pkiDirectory.empty() ? "(in memory)" : options.pkiDirectory)
              << std::endl;
    while (stopRequested == 0) pause();
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "trust-services-lab: " << error.what() << "\n";
    return 2;
  }
}
