/*
 * Splits a URL into scheme and host with libcurl's parser and tells whether it is one for HTTP.
 * parseUrl takes any scheme, and isHttpUrl narrows its result.
 */
#include "http/url.hpp"

#include "handles/curl_handles.hpp"

#include <cctype>
#include <string>

namespace velmora::http {

std::optional<ParsedUrl> parseUrl(std::string_view url) {
  // libcurl's parser is the one the client itself uses, so what passes here is
  // exactly what a request would accept.
  UniqueHandle<CURLU> handle(curl_url());
  if (!handle) return std::nullopt;
  const std::string text(url);
  // c_str() ends at the first zero byte for libcurl, so the rest of the text would go unchecked.
  if (text.find('\0') != std::string::npos) return std::nullopt;
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return std::nullopt;
  }
  ParsedUrl parsed;
  char* part = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &part, 0) != CURLUE_OK) return std::nullopt;
  CurlString scheme(part);
  parsed.scheme = scheme.get();
  for (char& c : parsed.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  part = nullptr;
  // No host is not an error here; isHttpUrl refuses the empty string it leaves.
  if (curl_url_get(handle.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    CurlString host(part);
    parsed.host = host.get();
  }
  return parsed;
}

bool isHttpUrl(std::string_view url) {
  const auto parsed = parseUrl(url);
  return parsed && (parsed->scheme == "http" || parsed->scheme == "https") && !parsed->host.empty();
}

}  // namespace velmora::http
