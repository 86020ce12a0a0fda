#pragma once

// The two badge fonts (Inter Regular and Bold, cut to Latin and basic
// Cyrillic), held in the program as base64 text and decoded once.

#include "bytes/bytes.hpp"

#include <memory>

namespace velmora::sigcard {

const std::shared_ptr<const Bytes>& badgeFontRegularBytes();
const std::shared_ptr<const Bytes>& badgeFontBoldBytes();

}  // namespace velmora::sigcard
