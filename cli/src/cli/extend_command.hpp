// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// direzezoz-sign --extend FILE... and --renew FILE... [--output FILE |
// --output-dir DIR] [--password-file FILE | --password-env NAME]: the
// signatures a document already has raised to B-LTA (validation material and
// a document timestamp, no token), or a B-LTA document's archive timestamp
// renewed. One line per signature with the level before and after and why it
// is not higher; the copy is written as "<name> (extended).pdf" or
// "<name> (renewed).pdf", never over an existing file. Exit 0 when every file
// was extended (or had nothing left to raise: every signature B-LTA), 1 when
// one was not, 2 for usage errors.

#include <iosfwd>
#include <string>
#include <vector>

namespace velmora::cli {

struct ExtendOptions {
  bool renew = false;
  std::vector<std::string> files;
  std::string output;
  std::string outputDir;
  std::string passwordFile;  // of a protected document
  std::string passwordEnv;
  bool verbose = false;
};

// True when argv asks for --extend or --renew (then parseExtend reads it).
bool wantsExtend(int argc, char** argv);
// std::invalid_argument for a usage error.
ExtendOptions parseExtend(int argc, char** argv);
int extendFiles(const ExtendOptions& options, std::ostream& out, std::ostream& err);

}  // namespace velmora::cli
