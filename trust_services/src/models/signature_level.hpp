#pragma once

#include <string_view>

namespace velmora::sigcard {

// PAdES baseline levels in ascending order; comparisons follow that order.
enum class SignatureLevel { padesBB, padesBT, padesBLT, padesBLTV, padesBLTA };

// "PAdES-B-B" ... "PAdES-B-LTA".
std::string_view label(SignatureLevel level);
// "SignatureLevel.padesBB" ...; for log lines.
std::string_view toString(SignatureLevel level);
// B-LTV and B-LTA are complete; B-B, B-T and B-LT are reduced.
inline bool isComplete(SignatureLevel level) { return level > SignatureLevel::padesBLT; }

}  // namespace velmora::sigcard
