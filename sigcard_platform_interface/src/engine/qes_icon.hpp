#pragma once

#include "bytes/bytes.hpp"

namespace velmora::sigcard {

// The icon drawn in every visible signature (the application's embedded icon).
const Bytes& qesIconPng();

}  // namespace velmora::sigcard
