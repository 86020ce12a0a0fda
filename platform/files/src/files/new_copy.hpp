#pragma once

// Where a signed, extended or renewed copy goes: "<name> (signed).pdf" beside
// the source or in a chosen folder, then "<name> (signed) (1).pdf" and so on,
// claimed with an exclusive creation so that no existing file is ever
// replaced, also when two programs write into one folder; and the one way a
// file the user chose is written whole or not at all. One rule for the
// command line and the window.

#include "bytes/bytes.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace velmora::files {

// The `attempt`-th name for a copy of `source` labelled `label`, in
// `directory` or beside the source. A trailing " (label)" of the source name
// is not doubled; the extension is always ".pdf".
std::filesystem::path copyName(const std::filesystem::path& source,
                               const std::optional<std::filesystem::path>& directory, int attempt,
                               std::string_view label = "signed");

// The first of those names that does not exist now (a suggestion; another
// program may take it before it is written).
std::filesystem::path firstFreeCopyName(const std::filesystem::path& source,
                                        const std::optional<std::filesystem::path>& directory,
                                        std::string_view label = "signed");

// Writes `bytes` to the first name it can create exclusively; the path
// written. std::runtime_error when none can be written (no half file stays).
std::filesystem::path writeNewCopy(const std::filesystem::path& source,
                                   const std::optional<std::filesystem::path>& directory,
                                   BytesView bytes, std::string_view label = "signed");

// Writes `bytes` to exactly `path`, replacing what is there only once the
// whole file is on disk (written beside it, then renamed over it): a failed
// write leaves `path` as it was. std::runtime_error with the reason.
void replaceWhole(const std::filesystem::path& path, BytesView bytes);

// Writes `bytes` to exactly `path`; std::runtime_error when it already exists.
void writeNewFile(const std::filesystem::path& path, BytesView bytes);

}  // namespace velmora::files
