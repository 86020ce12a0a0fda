/*
 * Decodes each embedded font on its first request and hands out the same shared, immutable bytes
 * afterwards.
 */
#include "engine/badge_font.hpp"

#include <stdexcept>

namespace velmora::sigcard {
namespace badge_font_data {
extern const char* const kRegularBase64;
extern const char* const kBoldBase64;
}  // namespace badge_font_data

namespace {

std::shared_ptr<const Bytes> decode(const char* base64) {
  auto bytes = fromBase64(base64);
  if (!bytes) throw std::logic_error("embedded badge font is not valid base64");
  return std::make_shared<const Bytes>(std::move(*bytes));
}

}  // namespace

const std::shared_ptr<const Bytes>& badgeFontRegularBytes() {
  // Initialising a local static is thread-safe and happens once; if decode() throws, the static
  // stays uninitialised and the next call tries again.
  static const std::shared_ptr<const Bytes> bytes = decode(badge_font_data::kRegularBase64);
  return bytes;
}

const std::shared_ptr<const Bytes>& badgeFontBoldBytes() {
  static const std::shared_ptr<const Bytes> bytes = decode(badge_font_data::kBoldBase64);
  return bytes;
}

}  // namespace velmora::sigcard
