#pragma once

#include "bytes.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace velmora::cli {

// "<name> (signed).pdf" in `directory` (or beside the source), then
// "<name> (signed) (1).pdf", "(2)" and so on: the first name that is free.
// A trailing " (signed)" of the source name is not doubled. `label` names
// other copies the same way ("extended": "<name> (extended).pdf").
std::filesystem::path signedOutputCandidate(const std::filesystem::path& source,
                                            const std::optional<std::filesystem::path>& directory,
                                            int attempt, std::string_view label = "signed");

// Writes `bytes` to a new file: the first free candidate, claimed atomically
// (O_EXCL), so that no existing file is ever overwritten. Returns the path.
std::filesystem::path writeSignedCopy(const std::filesystem::path& source,
                                      const std::optional<std::filesystem::path>& directory,
                                      BytesView bytes, std::string_view label = "signed");

// Writes `bytes` to exactly `path`; fails when the file already exists.
void writeNewFile(const std::filesystem::path& path, BytesView bytes);

}  // namespace velmora::cli
