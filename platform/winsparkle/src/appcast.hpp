#pragma once

// The update feed: an RSS document whose items each announce one release with
// its version and an enclosure (the archive's URL, length and Ed25519 signature).

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::winsparkle {

struct AppcastItem {
  std::string version;
  std::string url;
  std::optional<std::uint64_t> length;
  std::string edSignature;  // base64, as the feed carries it
};

class AppcastError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Every item meant for this system (no "os", or "linux"), in feed order.
// AppcastError when the document is not a feed or an item lacks its version
// or enclosure URL.
std::vector<AppcastItem> parseAppcast(std::string_view xml);

// The item with the highest version; nullopt for a feed without items.
std::optional<AppcastItem> newestItem(const std::vector<AppcastItem>& items);

// Orders dotted versions part by part: numeric parts as numbers, others as
// text, a missing part as 0 ("1.2" == "1.2.0" < "1.10").
int compareVersions(std::string_view left, std::string_view right);

}  // namespace velmora::winsparkle
