// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/verify_command.hpp"

#include "cli/input_file.hpp"
#include "trust/trust_anchors.hpp"
#include "validation/signature_validator.hpp"

#include <cstdio>
#include <ctime>
#include <ostream>
#include <stdexcept>

namespace velmora::cli {
namespace {

using validation::SignatureReport;
using validation::SignatureStatus;

// The text is UTC whatever the machine's time zone, because gmtime_r does the conversion. A
// missing time becomes the word "unknown", and since writeJson uses this too, signingTime in the
// JSON is then that string and not null. The format yields 23 characters, such as "2024-01-31
// 09:05:00 UTC", which fit the 32-byte buffer with their terminator.
std::string timeText(std::optional<validation::TimePoint> time) {
  if (!time) return "unknown";
  const std::time_t seconds = std::chrono::system_clock::to_time_t(*time);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S UTC", &parts);
  return text;
}

// What one signature must meet for exit code 0. The status alone is not enough: a report that is
// not anchored fails here even if its status says valid.
bool good(const SignatureReport& report) {
  return report.anchored && (report.status == SignatureStatus::valid ||
                             report.status == SignatureStatus::validWithPermittedUpdates);
}

std::string json(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        // Where char is signed, the first byte of a UTF-8 letter such as 0xC4 is negative and
        // would pass for a control character without the cast. Inside the branch c lies between 0
        // and 31, so the escape is six characters and fits the buffer.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// These keys repeat the enumerator names for programs that read the JSON, next to the readable
// statusText. The switch has no default, so a compiler that warns about unhandled enumerators
// points here when a status is added.
std::string statusKey(SignatureStatus status) {
  switch (status) {
    case SignatureStatus::valid:
      return "valid";
    case SignatureStatus::validWithPermittedUpdates:
      return "validWithPermittedUpdates";
    case SignatureStatus::signerNotTrusted:
      return "signerNotTrusted";
    case SignatureStatus::changedAfterSigning:
      return "changedAfterSigning";
    case SignatureStatus::broken:
      return "broken";
    case SignatureStatus::indeterminate:
      return "indeterminate";
  }
  return "";
}

void writeText(std::ostream& out, const std::string& file,
               const std::vector<SignatureReport>& reports) {
  out << file << ": " << reports.size() << (reports.size() == 1 ? " signature" : " signatures")
      << "\n";
  for (const auto& report : reports) {
    out << "  " << report.fieldName << (report.documentTimestamp ? " (document timestamp)" : "")
        << ": " << validation::statusText(report.status) << "\n";
    out << "    " << (report.documentTimestamp ? "authority" : "signer") << ": "
        << report.signerName.value_or("unknown") << "\n";
    out << "    time: " << timeText(report.signingTime) << " ("
        << validation::timeSourceText(report.timeSource) << ")\n";
    // When the time shown above is itself the claimed one, its source already says so and a second
    // line would only repeat it.
    if (report.claimedTime && report.timeSource != validation::TimeSource::claimed) {
      out << "    claimed time: " << timeText(report.claimedTime) << "\n";
    }
    if (!report.documentTimestamp)
      out << "    level: " << validation::levelText(report.level) << "\n";
    // Only the first certificate carries the label; the others are indented by its seven
    // characters so that the subjects line up. The anchor mark goes on the last entry, index 2 in
    // a chain of three, and only when the report is anchored.
    for (std::size_t i = 0; i < report.chain.size(); ++i) {
      out << "    " << (i == 0 ? "chain: " : "       ") << report.chain[i].subject
          << (report.anchored && i + 1 == report.chain.size() ? " (trust anchor)" : "") << "\n";
    }
    if (!report.revocation.empty()) out << "    revocation: " << report.revocation << "\n";
    for (const auto& reason : report.reasons)
      out << "    - " << validation::reasonText(reason) << "\n";
  }
}

// Writes one element of the array that verifyFiles opens and closes. JSON allows no comma after
// the final element, so the caller has to say which file is the last. The error key appears only
// when there is an error, while signatures is present in every element, if need be as an empty
// array.
void writeJson(std::ostream& out, const std::string& file,
               const std::vector<SignatureReport>& reports, const std::string& error, bool last) {
  out << "  {\"file\": " << json(file);
  if (!error.empty()) out << ", \"error\": " << json(error);
  out << ", \"signatures\": [";
  for (std::size_t i = 0; i < reports.size(); ++i) {
    const auto& report = reports[i];
    out << (i ? ",\n" : "\n") << "    {\"field\": " << json(report.fieldName)
        << ", \"documentTimestamp\": " << (report.documentTimestamp ? "true" : "false")
        << ", \"status\": " << json(statusKey(report.status))
        << ", \"statusText\": " << json(validation::statusText(report.status))
        << ", \"signer\": " << json(report.signerName.value_or(""))
        << ", \"signingTime\": " << json(timeText(report.signingTime))
        << ", \"timeSource\": " << json(validation::timeSourceText(report.timeSource))
        << ", \"level\": " << json(validation::levelText(report.level))
        << ", \"anchored\": " << (report.anchored ? "true" : "false")
        << ", \"revocation\": " << json(report.revocation) << ", \"chain\": [";
    for (std::size_t k = 0; k < report.chain.size(); ++k) {
      out << (k ? ", " : "") << json(report.chain[k].subject);
    }
    out << "], \"changesAfter\": [";
    for (std::size_t k = 0; k < report.changesAfter.size(); ++k) {
      out << (k ? ", " : "") << json(validation::changeText(report.changesAfter[k]));
    }
    out << "], \"reasons\": [";
    for (std::size_t k = 0; k < report.reasons.size(); ++k) {
      out << (k ? ", " : "") << json(validation::reasonText(report.reasons[k]));
    }
    out << "]}";
  }
  out << (reports.empty() ? "" : "\n  ") << "]}" << (last ? "\n" : ",\n");
}

}  // namespace

bool wantsVerify(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--verify") return true;
  }
  return false;
}

VerifyOptions parseVerify(int argc, char** argv) {
  VerifyOptions options;
  // The environment sets the starting value and --offline can only switch it on, so no argument
  // brings fetching back once the variable asks for offline.
  options.offline = validation::offlineByEnvironment();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--verify") continue;
    if (arg == "--trust") {
      // The value is the next argument, and ++i consumes it so that the loop does not take it for
      // a PDF as well. The check keeps a final --trust from reading past the arguments.
      if (i + 1 >= argc) throw std::invalid_argument("--trust needs a file or folder");
      options.trust.emplace_back(argv[++i]);
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--offline") {
      options.offline = true;
    } else if (arg.starts_with("--")) {
      // Options that belong to signing, such as --key, end here too: they are refused, not
      // ignored.
      throw std::invalid_argument(arg + " does not go with --verify (see --help)");
    } else {
      options.files.push_back(arg);
    }
  }
  if (options.files.empty()) throw std::invalid_argument("--verify needs at least one PDF");
  return options;
}

// A failure in one file is caught and reported in its place. A failure while the trust anchors
// load leaves this function as an exception, before anything has been written to out.
int verifyFiles(const VerifyOptions& options, std::ostream& out, std::ostream& err) {
  std::vector<std::filesystem::path> trust(options.trust.begin(), options.trust.end());
  // Read and parsed once, one set for every file.
  const validation::PinnedTrustAnchors anchors(
      validation::systemAndUserTrustAnchors(trust)->snapshot());
  bool allGood = true;
  if (options.json) out << "[\n";
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    const std::string& file = options.files[i];
    std::vector<SignatureReport> reports;
    std::string error;
    // If reading or validating throws, reports stays empty and only error is set, and the loop
    // goes on to the next file.
    try {
      const Bytes pdf = readInputFile(file);
      validation::ValidationOptions settings{&anchors};
      settings.offline = options.offline;
      reports = validation::validatePdf(pdf, settings);
      // Without this a PDF with no signatures would pass, since the loop over reports below would
      // find nothing to reject.
      if (reports.empty()) error = "the file has no signatures";
    } catch (const std::exception& problem) {
      error = problem.what();
    }
    for (const auto& report : reports) allGood = allGood && good(report);
    if (!error.empty()) allGood = false;
    if (options.json) {
      // In JSON mode errors go into the array, so out remains one well-formed document; in text
      // mode they go to err.
      writeJson(out, file, reports, error, i + 1 == options.files.size());
    } else if (!error.empty() && reports.empty()) {
      err << file << ": " << error << "\n";
    } else {
      writeText(out, file, reports);
    }
  }
  if (options.json) out << "]\n";
  return allGood ? 0 : 1;
}

}  // namespace velmora::cli
