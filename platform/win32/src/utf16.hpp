#pragma once

// UTF-8 and UTF-16 conversions for the wide-character API. Ill-formed input
// (a lone surrogate, a bad UTF-8 sequence) becomes U+FFFD, as Windows does.

#include <string>
#include <string_view>

namespace velmora::win32 {

std::string utf8FromUtf16(std::u16string_view text);
std::u16string utf16FromUtf8(std::string_view text);

}  // namespace velmora::win32
