#pragma once

// A font for appearance text, made from TrueType or OpenType (CFF) bytes.
// FreeType maps characters to glyphs and gives the metrics; the font is
// embedded whole (the caller passes an already cut-down font) as a Type0 font
// with Identity-H encoding, so that glyph ids are written directly, with widths
// and a ToUnicode map so the text can be copied and searched.

#include "bytes/bytes.hpp"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::pdf {

class PdfObjectWriter;

class PdfFont {
 public:
  // PdfError when FreeType cannot read the bytes.
  PdfFont(std::shared_ptr<const Bytes> fontBytes, double size);
  ~PdfFont();
  PdfFont(const PdfFont&) = delete;
  PdfFont& operator=(const PdfFont&) = delete;

  double size() const { return size_; }
  // Width of `text` (UTF-8) in points. std::invalid_argument when a character
  // has no glyph in the font.
  double measureString(std::string_view text) const;
  // Distance from the top of a line to its baseline, in points.
  double ascent() const;

  // The glyph ids of `text`, remembering them for the widths and the ToUnicode
  // map. Characters without a glyph become glyph 0 (the font's missing glyph).
  std::vector<unsigned> encode(std::string_view text);

  // Writes the font's objects and returns the number of the Type0 font object.
  int write(PdfObjectWriter& writer) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  double size_;
};

// UTF-8 to code points; invalid sequences become U+FFFD.
std::vector<char32_t> decodeUtf8(std::string_view text);

}  // namespace velmora::pdf
