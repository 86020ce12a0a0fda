// direzezoz-sign: the headless front end of the signing engine. Signs one or
// many PDFs with a software key, prints one line per file with the level
// reached and the warnings, and exits non-zero when a file failed.

#include "cli/extend_command.hpp"
#include "cli/input_file.hpp"
#include "cli/password_source.hpp"
#include "cli/software_key.hpp"
#include "cli/token_signing.hpp"
#include "cli/verify_command.hpp"
#include "devlog/dev_log.hpp"
#include "engine/pdf_signer.hpp"
#include "engine/qes_icon.hpp"
#include "files/new_copy.hpp"
#include "models/signing_config.hpp"
#include "pdf/pdf_document.hpp"

#include <strings.h>
#include <QCoreApplication>

#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A raw string, printed exactly as it stands. Nothing ties it to the parsers, so an option added
// to or dropped from parse, parseVerify or parseExtend has to be changed here by hand.
constexpr const char* kUsage = R"(Usage: direzezoz-sign [options] INPUT.pdf...
       direzezoz-sign --verify FILE.pdf... [--trust PEM]... [--json] [--offline]
       direzezoz-sign --extend|--renew FILE.pdf... [--output FILE | --output-dir DIR]

Signs each INPUT with a PAdES signature and a visible badge, raising the
signature as far as the trust services allow, and writes the signed copy as
"<name> (signed).pdf" beside the input (or in --output-dir), never over an
existing file.

Key (one of):
  --token                 a smart card or USB token (PKCS#11, as the desktop
                          program uses it); the key never leaves the token
  --p12 FILE              PKCS#12 file with the key and certificate
  --key FILE --cert FILE  PEM private key and its certificate
Token:
  --list                  list the token's signing certificates and exit
  --cert SERIAL           the certificate to sign with, by serial number in hex
                          (needed when the token has more than one)
  --pkcs11-module FILE    the PKCS#11 module; several separated by ':'
                          (default: VELMORA_PKCS11_MODULE, else every module
                          the system has configured with p11-kit)
  --pin-env NAME          the PIN from the environment variable NAME
                          (otherwise it is asked on the terminal, without echo)
Password of an encrypted key (never on the command line):
  --password-file FILE    first line of FILE
  --password-env NAME     the environment variable NAME
  (otherwise it is asked on the terminal when needed)
Placement:
  --page N                page number, from 1 (default: the first page)
  --rect L,T,W,H          badge rectangle in points from the page's top left
                          (default: automatic, centred at the top)
Output:
  --output FILE           output file (one INPUT only; must not exist)
  --output-dir DIR        directory for the signed copies
Verification (--verify): a report of every signature of each FILE: status,
signer, times, PAdES level, chain, revocation and what changed after it.
Exit 0 only when every signature is valid and anchored with no change after
it that it does not permit, 1 otherwise, 2 on usage errors. Trust anchors:
the system's store, PEM files in ~/.config/velmora-pdf-signer/trust/,
VELMORA_TRUST_ANCHORS (files or folders separated by ':') and:
  --trust FILE            a PEM file or folder of trust anchors (repeatable)
  --json                  the report as JSON
  --offline               fetch nothing (also VELMORA_VALIDATE_OFFLINE=1):
                          otherwise a signer's missing CA certificates come
                          from their CA Issuers locations, and its revocation
                          data, when the file holds none, from its OCSP
                          responder or CRL location
Raising signatures later (no key needed): --extend stores validation data
(chains, OCSP responses or CRLs) for every intact signature below PAdES-B-LTA
and adds a document timestamp, writing "<name> (extended).pdf"; --renew adds
fresh validation data for the last document timestamp and a new one, writing
"<name> (renewed).pdf". Each signature's level before and after is printed,
with the reasons when it is not higher. A protected document's password comes
from --password-file or --password-env.
Other:
  --verbose               print the engine's diagnostic log on stderr
  --help                  this text
  --version               the version, then exit
The time-stamping service is the build's default unless VELMORA_TSA_URL is set.
)";

// Empty strings and empty optionals mean "not given". cert has two meanings: a file path together
// with --key, a serial number in hex together with --token. page stays 1-based, as the user typed
// it, until signFiles converts it.
struct Options {
  std::string p12;
  std::string key;
  std::string cert;
  std::string passwordFile;
  std::string passwordEnv;
  std::optional<int> page;
  std::optional<velmora::sigcard::PageRect> rect;
  std::string output;
  std::string outputDir;
  bool verbose = false;
  bool token = false;
  bool list = false;
  std::string module;
  std::string pinEnv;
  std::vector<std::string> inputs;
};

// Splits at the commas: "10,20,100,50" gives left 10, top 20, width 100, height 50. An item that
// is no number makes std::stod throw, which main reports as a usage error.
velmora::sigcard::PageRect parseRect(const std::string& text) {
  std::vector<double> values;
  std::stringstream stream(text);
  std::string item;
  while (std::getline(stream, item, ',')) values.push_back(std::stod(item));
  // Only the count and the size can be judged here; whether the rectangle fits needs the page and
  // is left to placementProblem.
  if (values.size() != 4 || values[2] <= 0 || values[3] <= 0) {
    throw std::invalid_argument("--rect needs LEFT,TOP,WIDTH,HEIGHT with a positive size");
  }
  return {values[0], values[1], values[2], values[3]};
}

// Reads the arguments from left to right, then checks the combinations. Everything thrown here
// ends in main as exit code 2, before a key or an input file is opened.
Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
      // Moves the loop index as well, so the value is not looked at again as an option or an input
      // file.
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      // Leaves from inside the loop, so --help works without a key or an input; only an error in
      // an earlier argument comes first.
      std::exit(0);
    } else if (arg == "--version") {
      std::cout << "direzezoz-sign " << VELMORA_APP_VERSION << '\n';
      std::exit(0);
    } else if (arg == "--p12") {
      options.p12 = value();
    } else if (arg == "--key") {
      options.key = value();
    } else if (arg == "--cert") {
      options.cert = value();
    } else if (arg == "--password-file") {
      options.passwordFile = value();
    } else if (arg == "--password-env") {
      options.passwordEnv = value();
    } else if (arg == "--password") {
      // Has its own branch so that the user learns the alternatives, where the general case below
      // would merely say "unknown option".
      throw std::invalid_argument(
          "passwords are not taken on the command line; use --password-file or --password-env");
    } else if (arg == "--page") {
      options.page = std::stoi(value());
      if (*options.page < 1) throw std::invalid_argument("--page counts from 1");
    } else if (arg == "--rect") {
      options.rect = parseRect(value());
    } else if (arg == "--output") {
      options.output = value();
    } else if (arg == "--output-dir") {
      options.outputDir = value();
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--token") {
      options.token = true;
    } else if (arg == "--list") {
      options.list = true;
    } else if (arg == "--pkcs11-module") {
      options.module = value();
    } else if (arg == "--pin-env") {
      options.pinEnv = value();
    } else if (arg == "--pin") {
      throw std::invalid_argument(
          "a PIN is not taken on the command line; use --pin-env or the prompt");
    } else if (arg.starts_with("--")) {
      throw std::invalid_argument("unknown option " + arg + " (see --help)");
    } else {
      options.inputs.push_back(arg);
    }
  }
  // The token mode has its own rules and returns before the software key checks, which would
  // otherwise demand --p12 or --key.
  if (options.token) {
    if (!options.p12.empty() || !options.key.empty()) {
      throw std::invalid_argument("--token signs with the token's key: no --p12 or --key with it");
    }
    // Listing certificates touches no PDF, so only signing needs an input.
    if (!options.list && options.inputs.empty())
      throw std::invalid_argument("no input PDF (see --help)");
    if (!options.output.empty() && options.inputs.size() != 1) {
      throw std::invalid_argument("--output takes one input; use --output-dir for several");
    }
    return options;
  }
  // Refused rather than ignored: without --token these options would have no effect on signing
  // with a software key.
  if (options.list || !options.module.empty() || !options.pinEnv.empty()) {
    throw std::invalid_argument("--list, --pkcs11-module and --pin-env go with --token");
  }
  if (options.inputs.empty()) throw std::invalid_argument("no input PDF (see --help)");
  // Compares "no --p12" with "PEM pair incomplete". With --p12 alone it is false == true, with the
  // pair alone true == false, and both pass. With nothing given it is true == true, with all three
  // false == false, and both are refused.
  if (options.p12.empty() == (options.key.empty() || options.cert.empty())) {
    throw std::invalid_argument("give either --p12 FILE or both --key FILE and --cert FILE");
  }
  if (!options.output.empty() && options.inputs.size() != 1) {
    throw std::invalid_argument("--output takes one input; use --output-dir for several");
  }
  return options;
}

// A file or variable named on the command line wins; the terminal is asked only when neither is
// given. main wraps this in a callback, so nobody is prompted for a key that needs no password.
std::string readPassword(const Options& options) {
  if (auto given = velmora::cli::passwordFromFileOrEnv(options.passwordFile, options.passwordEnv)) {
    return std::move(*given);
  }
  // In a script or pipeline nobody can answer a prompt, and reading on would take piped data for
  // the password.
  if (!isatty(STDIN_FILENO)) {
    throw std::runtime_error("The key needs a password: use --password-file or --password-env");
  }
  // The prompt goes to stderr, so redirected standard output holds the results only.
  std::cerr << "Password: " << std::flush;
  termios old{};
  tcgetattr(STDIN_FILENO, &old);
  // Works on a copy and keeps the old settings, which are put back after the line is read. Only
  // the echo is turned off; line editing such as backspace still works.
  termios silent = old;
  silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(STDIN_FILENO, TCSANOW, &silent);
  std::string line;
  std::getline(std::cin, line);
  tcsetattr(STDIN_FILENO, TCSANOW, &old);
  // The user's Enter was not echoed either, so the line break is supplied here.
  std::cerr << "\n";
  return line;
}

// A --page past the document or a --rect that leaves the page's visible box
// is the user's mistake: said so plainly instead of signing somewhere else.
std::optional<std::string> placementProblem(velmora::BytesView pdf, const Options& options) {
  // With automatic placement there is nothing to check, and the document is not opened an extra
  // time.
  if (!options.page && !options.rect) return std::nullopt;
  std::unique_ptr<velmora::pdf::PdfDocument> document;
  try {
    document = velmora::pdf::PdfDocument::open(pdf);
  } catch (const std::exception&) {
    return std::nullopt;  // the engine reports what is wrong with the file itself
  }
  const int pages = document->pageCount();
  // Both sides count from 1: --page 3 of a three-page file passes, --page 4 is reported.
  if (options.page && *options.page > pages) {
    return "--page " + std::to_string(*options.page) + " is past the last page (" +
           std::to_string(pages) + ")";
  }
  if (options.rect && pages > 0) {
    // Page indexes count from 0, so --page 2 looks at index 1. Without --page the rectangle is
    // measured against the first page, the documented default.
    const int index = options.page ? *options.page - 1 : 0;
    const auto box = document->pageClientSize(index);
    const auto& rect = *options.rect;
    // The comparisons are strict, so a rectangle that exactly touches an edge of the page is
    // accepted.
    if (rect.left < 0 || rect.top < 0 || rect.right() > box.width || rect.bottom() > box.height) {
      std::ostringstream text;
      text << "--rect " << rect.left << "," << rect.top << "," << rect.width << "," << rect.height
           << " leaves page " << index + 1 << " (" << box.width << " x " << box.height
           << " points)";
      return text.str();
    }
  }
  return std::nullopt;
}

// Takes the file's buffer: the engine appends the signed revisions to it.
using SignOne = std::function<velmora::sigcard::SigningResult(
    velmora::Bytes, const velmora::sigcard::SigningConfig&)>;
// Declared ahead because main calls both; the definitions follow in the second unnamed namespace,
// which is the same one within this source file.
int signFiles(const Options& options, const velmora::sigcard::QesCertificate& certificate,
              const SignOne& signOne);
int signWithToken(int argc, char** argv, const Options& options);

}  // namespace

// Picks the mode first, since verifying, extending and signing each have their own parser and
// options. Signing then splits by where the key lives: a token goes to signWithToken, a software
// key is loaded here. Both meet again in signFiles, which gets the actual signing step as a
// callback.
int main(int argc, char** argv) {
  using namespace velmora;
  // Checked before either mode is entered, because the first matching branch below would otherwise
  // decide which parser sees the arguments.
  if (cli::wantsVerify(argc, argv) && cli::wantsExtend(argc, argv)) {
    std::cerr << "direzezoz-sign: --verify does not go with --extend or --renew\n";
    return 2;
  }
  if (cli::wantsVerify(argc, argv)) {
    cli::VerifyOptions verify;
    try {
      verify = cli::parseVerify(argc, argv);
    } catch (const std::exception& error) {
      std::cerr << "direzezoz-sign: " << error.what() << "\n";
      return 2;
    }
    // Set as soon as the options are known and before any work, so the log covers the whole run.
    devlog::setStderrEnabled(verify.verbose);
    return cli::verifyFiles(verify, std::cout, std::cerr);
  }
  if (cli::wantsExtend(argc, argv)) {
    cli::ExtendOptions extend;
    try {
      extend = cli::parseExtend(argc, argv);
    } catch (const std::exception& error) {
      std::cerr << "direzezoz-sign: " << error.what() << "\n";
      return 2;
    }
    devlog::setStderrEnabled(extend.verbose);
    return cli::extendFiles(extend, std::cout, std::cerr);
  }
  Options options;
  try {
    options = parse(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "direzezoz-sign: " << error.what() << "\n";
    return 2;
  }
  devlog::setStderrEnabled(options.verbose);

  // Leaves before the software key is loaded; the token has no key file to read.
  if (options.token) return signWithToken(argc, argv, options);

  // Optional because it is filled inside the try block but has to live on until the batch is done.
  std::optional<cli::SoftwareKey> key;
  try {
    // Handed over as a function, not a string: the loader calls it only if the key turns out to be
    // encrypted.
    const cli::PasswordSource password = [&] { return readPassword(options); };
    key = options.p12.empty() ? cli::SoftwareKey::fromPem(options.key, options.cert, password)
                              : cli::SoftwareKey::fromPkcs12(options.p12, password);
  } catch (const std::exception& error) {
    std::cerr << "direzezoz-sign: " << error.what() << "\n";
    // A key that cannot be loaded stops the run with 2 before any input is read, as no file could
    // be signed without it.
    return 2;
  }
  const auto certificate = key->certificate();
  const auto signData = key->signingCallback();
  // One cache for every file: the chain that came with the key, and what the
  // trust services answered, serve the whole batch (each use checked again).
  sigcard::EngineOptions engineOptions;
  engineOptions.fetchCache = std::make_shared<sigcard::TrustFetchCache>();
  engineOptions.fetchCache->addCandidateIssuers(key->chain());
  // Each file gets an engine of its own, while the copied options all point to the one cache. The
  // buffer is moved along, so the PDF is not duplicated on its way to the engine.
  return signFiles(options, certificate, [&](Bytes pdf, const sigcard::SigningConfig& config) {
    sigcard::DirEzezoz engine(std::make_unique<sigcard::CertificateChainBuilder>(), engineOptions);
    sigcard::SigningResult result = engine.sign(config, std::move(pdf), signData);
    engine.dispose();
    return result;
  });
}

namespace {

// Runs the same steps for each input whatever the key: read, check the placement, sign in memory,
// write the copy. Nothing is written for a file until its signing has succeeded, and one file's
// failure does not end the batch.
int signFiles(const Options& options, const velmora::sigcard::QesCertificate& certificate,
              const SignOne& signOne) {
  using namespace velmora;
  // Two counters, because a misplaced badge is the user's mistake and a failed signing is not;
  // they lead to different exit codes.
  int failures = 0;
  int usageErrors = 0;
  bool stopped = false;
  for (const std::string& input : options.inputs) {
    // After a cancelled PIN entry the remaining files are neither read nor signed, so the user is
    // not asked again for each. They are still named and counted as failures.
    if (stopped) {
      ++failures;
      std::cout << input << ": not attempted: the PIN entry was cancelled\n";
      continue;
    }
    try {
      Bytes pdf = cli::readInputFile(input, sigcard::kSigningRoom);
      // Done before signing, so a wrong placement costs no signature operation.
      if (const auto usage = placementProblem(pdf, options)) {
        ++usageErrors;
        std::cout << input << ": FAILED: " << *usage << "\n";
        continue;
      }
      // The signing configuration takes a page index from 0: --page 1 becomes 0. Without --page it
      // gets nullopt, and without --rect an empty rectangle.
      const sigcard::SigningConfig config(
          certificate, sigcard::qesIconPng(), options.rect,
          options.page ? std::optional<int>(*options.page - 1) : std::nullopt);
      const sigcard::SigningResult result = signOne(std::move(pdf), config);
      if (!result.success()) {
        ++failures;
        // Only a cancellation stops the batch; after any other error the next file is still tried.
        stopped = result.error()->type == sigcard::SigningErrorType::cancelledByUser;
        // The engine's words alone: an enumeration's name tells a user nothing.
        std::cout << input << ": FAILED: " << result.error()->message << "\n";
        continue;
      }
      std::filesystem::path written;
      if (!options.output.empty()) {
        // parse() allows --output with a single input only, so two signed files cannot compete for
        // this path.
        written = options.output;
        files::writeNewFile(written, result.signedPdfBytes());
      } else {
        const std::optional<std::filesystem::path> dir =
            options.outputDir.empty() ? std::nullopt
                                      : std::optional<std::filesystem::path>(options.outputDir);
        written = files::writeNewCopy(input, dir, result.signedPdfBytes());
      }
      std::cout << input << " -> " << written.string() << ": " << sigcard::label(result.level())
                << "\n";
      // Warnings accompany a successful signature and leave the exit code alone.
      for (const auto& warning : result.warnings()) {
        std::cout << "  warning: " << warning.message << "\n";
      }
    } catch (const std::exception& error) {
      // Covers reading, signing and writing alike: an exception costs this file and the loop goes
      // on.
      ++failures;
      std::cout << input << ": FAILED: " << error.what() << "\n";
    }
  }
  // Usage errors take precedence: with one misplaced badge and one failed signing among three
  // files, the result is 2, not 1.
  if (usageErrors > 0) return 2;
  return failures == 0 ? 0 : 1;
}

// The day is given in UTC. Ten characters and the terminating zero fit the buffer for a four-digit
// year.
std::string dateOf(velmora::sigcard::TimePoint time) {
  const std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm parts{};
  gmtime_r(&t, &parts);
  char text[16];
  std::strftime(text, sizeof(text), "%Y-%m-%d", &parts);
  return text;
}

// Opens the token, then either lists its certificates or settles on one and signs every input with
// it. Problems with the token or the choice of certificate give exit code 2; once signing starts,
// signFiles decides the code.
int signWithToken(int argc, char** argv, const Options& options) {
  using namespace velmora;
  // Created before the token session and outside the try block, so it outlives the session.
  QCoreApplication application(argc, argv);
  try {
    cli::TokenSession token({options.module, options.pinEnv});
    const std::vector<sigcard::QesCertificate> certificates = token.certificates();
    // Returns before beginSigningSession, so listing starts no signing session.
    if (options.list) {
      if (certificates.empty()) std::cout << "No signing certificate on the token.\n";
      for (const auto& certificate : certificates) {
        std::cout << cli::serialHex(certificate) << "  " << certificate.subjectCN()
                  << "  (valid to " << dateOf(certificate.notAfter()) << ", issued by "
                  << certificate.issuerCN() << ")\n";
      }
      return 0;
    }
    std::optional<sigcard::QesCertificate> chosen;
    for (const auto& certificate : certificates) {
      // Without --cert a certificate is taken only if it is the sole one: with two on the token
      // neither matches and the user has to choose. With --cert the serials are compared
      // regardless of case, so 0a1f finds 0A1F.
      if (options.cert.empty()
              ? certificates.size() == 1
              : strcasecmp(cli::serialHex(certificate).c_str(), options.cert.c_str()) == 0) {
        chosen = certificate;
      }
    }
    if (!chosen) {
      // An empty token is named first, even when --cert was given, since no serial could match
      // then.
      std::cerr << "direzezoz-sign: "
                << (certificates.empty() ? std::string("no signing certificate on the token")
                    : options.cert.empty()
                        ? "the token has " + std::to_string(certificates.size()) +
                              " certificates: pick one with --cert SERIAL (see --list)"
                        : "no certificate with serial " + options.cert + " (see --list)")
                << "\n";
      return 2;
    }
    // One PIN for every file: the login lasts until the token session ends.
    token.beginSigningSession(*chosen);
    // The callback refers to the session by reference, which holds because signFiles returns
    // before the session goes out of scope.
    return signFiles(options, *chosen, [&](Bytes pdf, const sigcard::SigningConfig& config) {
      return token.sign(std::move(pdf), config);
    });
  } catch (const std::exception& error) {
    std::cerr << "direzezoz-sign: " << error.what() << "\n";
    return 2;
  }
}

}  // namespace
