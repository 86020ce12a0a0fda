// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/extend_command.hpp"

#include "cli/input_file.hpp"
#include "cli/password_source.hpp"
#include "engine/signature_extender.hpp"
#include "files/new_copy.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>

namespace velmora::cli {
namespace {

// Formats the date in UTC, so the printed expiry day does not depend on the machine's time zone;
// gmtime_r fills the caller's own struct instead of a shared static one.
std::string dateOf(validation::TimePoint time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
  return text;
}

// With neither option given this yields an empty string, which extendFiles passes on to the
// extender like any other password. A file or variable that is named but unusable throws instead.
std::string documentPassword(const ExtendOptions& options) {
  return passwordFromFileOrEnv(options.passwordFile, options.passwordEnv).value_or(std::string());
}

}  // namespace

// Scans the whole of argv without parsing it. main asks this before its own parse(), which knows
// neither flag and would refuse both as unknown options.
bool wantsExtend(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--extend" || arg == "--renew") return true;
  }
  return false;
}

ExtendOptions parseExtend(int argc, char** argv) {
  ExtendOptions options;
  bool extend = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Captures i by reference: taking a value also steps the loop past it. In "--output out.pdf
    // a.pdf" i goes from 1 to 2 here, and the loop resumes at 3 with a.pdf as an input.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--extend") {
      extend = true;
    } else if (arg == "--renew") {
      options.renew = true;
    } else if (arg == "--output") {
      options.output = value();
    } else if (arg == "--output-dir") {
      options.outputDir = value();
    } else if (arg == "--password-file") {
      options.passwordFile = value();
    } else if (arg == "--password-env") {
      options.passwordEnv = value();
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg.starts_with("--")) {
      // Signing options such as --p12 or --page end here as well, so mixing the two modes is a
      // usage error and not silently ignored.
      throw std::invalid_argument(arg + " does not go with --extend or --renew (see --help)");
    } else {
      options.files.push_back(arg);
    }
  }
  // The local flag exists only for this check; from here on options.renew alone tells the two
  // modes apart.
  if (extend && options.renew) throw std::invalid_argument("--extend or --renew, not both");
  const std::string name = options.renew ? "--renew" : "--extend";
  if (options.files.empty()) throw std::invalid_argument(name + " needs at least one PDF");
  if (!options.output.empty() && options.files.size() != 1) {
    throw std::invalid_argument("--output takes one input; use --output-dir for several");
  }
  if (!options.output.empty() && !options.outputDir.empty()) {
    throw std::invalid_argument("--output or --output-dir, not both");
  }
  if (!options.passwordFile.empty() && !options.passwordEnv.empty()) {
    throw std::invalid_argument("--password-file or --password-env, not both");
  }
  return options;
}

// Works through the files one by one: read, extend or renew in memory, print the signature rows,
// then write the copy. A failure is recorded and the loop moves on, so one bad file does not keep
// the others from being handled.
int extendFiles(const ExtendOptions& options, std::ostream& out, std::ostream& err) {
  using sigcard::ExtensionResult;
  std::string password;
  try {
    // Resolved once for the whole batch. If it cannot be read, nothing is attempted and the exit
    // code is 1.
    password = documentPassword(options);
  } catch (const std::exception& error) {
    err << "direzezoz-sign: " << error.what() << "\n";
    return 1;
  }
  bool failed = false;
  for (const std::string& file : options.files) {
    // Fresh for each file, so rows or a problem text from the previous file cannot show up under
    // this one.
    ExtensionResult result;
    try {
      // Read once with room: an extension appends its revisions to this buffer.
      Bytes pdf = readInputFile(file, sigcard::kSigningRoom);
      sigcard::SignatureExtender extender(std::make_unique<sigcard::CertificateChainBuilder>());
      result =
          options.renew ? extender.renew(pdf, password) : extender.extend(std::move(pdf), password);
    } catch (const std::exception& error) {
      // An exception becomes an ordinary failed result, so the reporting below is the one place
      // that prints failures of this stage.
      result.outcome = ExtensionResult::Outcome::failed;
      result.problem = error.what();
    }
    // Printed before the outcome is looked at, so files that failed or stayed unchanged still show
    // whatever levels the engine reported.
    for (const auto& row : result.signatures) {
      out << file << ": " << row.fieldName;
      if (row.signerName) out << " (" << *row.signerName << ")";
      out << ": " << validation::levelText(row.before) << " -> " << validation::levelText(row.after)
          << "\n";
      for (const auto& note : row.notes) out << "  " << note << "\n";
    }
    if (result.outcome == ExtensionResult::Outcome::failed) {
      failed = true;
      out << file << ": FAILED: " << result.problem << "\n";
      continue;
    }
    if (result.outcome == ExtensionResult::Outcome::unchanged) {
      out << file << ": unchanged: " << result.problem << "\n";
      // Success only when there was nothing left to do: every signature
      // already B-LTA (and, to renew, the archive renewed, which it was not).
      const bool complete =
          !result.signatures.empty() &&
          std::all_of(result.signatures.begin(), result.signatures.end(),
                      [](const auto& row) { return row.before == validation::PadesLevel::bLTA; });
      // For --renew an unchanged file counts as a failure even when all its signatures are B-LTA;
      // for --extend that same case leaves the exit code at 0.
      if (options.renew || !complete) failed = true;
      continue;
    }
    try {
      const std::string label = options.renew ? "renewed" : "extended";
      std::filesystem::path written;
      if (!options.output.empty()) {
        // parseExtend has made sure that there is exactly one input when this path is set.
        written = options.output;
        files::writeNewFile(written, result.output);
      } else {
        const auto dir = options.outputDir.empty()
                             ? std::nullopt
                             : std::optional<std::filesystem::path>(options.outputDir);
        // The label goes into the call that names the copy and into the line printed below.
        // Without --output-dir the directory is nullopt.
        written = files::writeNewCopy(file, dir, result.output, label);
      }
      out << file << ": " << label << " -> " << written.string() << "\n";
      if (result.timestampExpiry) {
        out << "  the last timestamp's certificate expires on " << dateOf(*result.timestampExpiry)
            << ": renew before then\n";
      }
    } catch (const std::exception& error) {
      // A copy that cannot be written fails this file only, although its signature rows are
      // already printed.
      failed = true;
      out << file << ": FAILED: " << error.what() << "\n";
    }
  }
  return failed ? 1 : 0;
}

}  // namespace velmora::cli
