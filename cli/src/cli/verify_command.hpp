// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// direzezoz-sign --verify FILE... [--trust PEM]... [--json] [--offline]: a
// report of every signature and document timestamp of each file (status,
// signer, times, level, chain, revocation, changes after it). Offline
// (--offline, or VELMORA_VALIDATE_OFFLINE=1), nothing is fetched: what the
// files hold is all there is. Exit 0 only when every
// signature of every file is valid and anchored with no change after it
// that it does not permit; 1 otherwise (also for a file without signatures
// or one that cannot be read); 2 for usage errors.

#include <iosfwd>
#include <string>
#include <vector>

namespace velmora::cli {

struct VerifyOptions {
  std::vector<std::string> files;
  std::vector<std::string> trust;  // PEM files or folders, beside the system's and the user's
  bool json = false;
  bool verbose = false;
  bool offline = false;  // --offline or VELMORA_VALIDATE_OFFLINE=1
};

// True when argv asks for verification (then parseVerify reads it).
bool wantsVerify(int argc, char** argv);
// std::invalid_argument for a usage error.
VerifyOptions parseVerify(int argc, char** argv);
int verifyFiles(const VerifyOptions& options, std::ostream& out, std::ostream& err);

}  // namespace velmora::cli
