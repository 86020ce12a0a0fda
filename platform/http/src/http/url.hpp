#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::http {

// The parts of an absolute URL that callers look at. The scheme is lower case.
struct ParsedUrl {
  std::string scheme;
  std::string host;
};

// Parses an absolute URL of any scheme; nullopt when it is not a URL at all
// (no scheme, spaces, bad characters, missing host where the scheme needs one).
std::optional<ParsedUrl> parseUrl(std::string_view url);

// True for a parsable URL whose scheme is http or https (in any case).
bool isHttpUrl(std::string_view url);

}  // namespace velmora::http
