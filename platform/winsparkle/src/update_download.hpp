#pragma once

// Where a verified update archive is put: the user's download folder, under
// the archive's own name made safe, claimed by exclusive creation so that no
// file there is ever replaced.

#include "bytes/bytes.hpp"

#include <filesystem>
#include <string_view>

namespace velmora::winsparkle {

// VELMORA_UPDATE_DOWNLOAD_DIR, else XDG_DOWNLOAD_DIR, else ~/Downloads.
std::filesystem::path downloadDirectory();

// The last path segment of the URL with anything but letters, digits, '.',
// '-', '_' and '+' replaced, and no leading dot: a feed cannot name a path.
std::string safeArchiveName(std::string_view url);

// Writes `bytes` to `directory`/`name`, or "stem (2).ext" and so on when the
// name is taken by another file; a file there with the same bytes is used as
// it is. Returns the path. A failed write leaves no file.
std::filesystem::path writeNewFile(const std::filesystem::path& directory, const std::string& name,
                                   BytesView bytes);

}  // namespace velmora::winsparkle
