#pragma once

#include "bytes/bytes.hpp"

#include <cstdint>

namespace velmora::pdf {

// A decoded image: 8-bit RGBA, rows top to bottom.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes rgba;
};

// Decodes a PNG of any colour type and depth. PdfError when the bytes are not a
// PNG that libpng can read.
RgbaImage decodePng(BytesView png);

}  // namespace velmora::pdf
