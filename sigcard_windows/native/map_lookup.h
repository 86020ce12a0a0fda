#pragma once

#include "channels/encodable_value.hpp"

#include <string>
#include <string_view>

namespace sigcard_windows {

// The value under a text key of an argument map, or null. Argument maps hold
// a handful of entries: a scan is enough and needs no key object.
inline const velmora::channels::EncodableValue* findKey(const velmora::channels::EncodableMap& map,
                                                        std::string_view key) {
  for (const auto& [k, value] : map) {
    if (const auto* text = k.getIf<std::string>(); text != nullptr && *text == key) return &value;
  }
  return nullptr;
}

}  // namespace sigcard_windows
