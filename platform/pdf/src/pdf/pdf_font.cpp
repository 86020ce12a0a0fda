/*
 * Turns a font file held in memory into a composite PDF font. FreeType supplies glyph ids and
 * metrics, while the font bytes themselves are embedded as they were given. Text is decoded from
 * UTF-8 to code points and mapped to glyph ids, and encoding it also records the glyphs used.
 * Writing then builds the width table, the name tag and the map back to text from that record, so
 * every string has to be encoded before the font is written.
 */
#include "pdf/pdf_font.hpp"

#include "handles/freetype_handles.hpp"
#include "pdf/pdf_errors.hpp"
#include "pdf/pdf_object_writer.hpp"

#include FT_FONT_FORMATS_H

#include <cmath>
#include <cstdio>
#include <set>
#include <stdexcept>

namespace velmora::pdf {

// Never fails: a byte that cannot start or complete a sequence becomes U+FFFD and decoding resumes
// at the next byte. For valid input, E2 82 AC gives 2, then 0x82, then 0x20AC, the euro sign.
std::vector<char32_t> decodeUtf8(std::string_view text) {
  std::vector<char32_t> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
      cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      cp = lead & 0x1F;
      extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      cp = lead & 0x0F;
      extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
      cp = lead & 0x07;
      extra = 3;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // Checked before any continuation byte is read, so a sequence cut off by the end of the text
    // is not read past its end.
    bool valid = i + static_cast<std::size_t>(extra) < text.size();
    for (int k = 1; valid && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (next & 0x3F);
    }
    // Surrogates and values above U+10FFFF are not characters. Skipping one byte rather than the
    // whole sequence keeps a valid character that follows a broken lead; a trailing E2 82
    // therefore gives two U+FFFD.
    if (!valid || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

// Member order matters: destruction runs in reverse, so the face goes before the library that made
// it, and both before the bytes the face reads from.
struct PdfFont::Impl {
  std::shared_ptr<const Bytes> bytes;
  UniqueHandle<FT_LibraryRec_> library;
  UniqueHandle<FT_FaceRec_> face;
  bool cff = false;
  std::string postScriptName;
  std::map<unsigned, char32_t> used;  // glyph id -> first character drawn with it

  // Gives 0, the missing-glyph id, when the font has no mapping for the character.
  unsigned glyphFor(char32_t cp) const {
    return FT_Get_Char_Index(face.get(), static_cast<FT_ULong>(cp));
  }
  // Advance width in font units.
  long advance(unsigned glyph) const {
    if (FT_Load_Glyph(face.get(), glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return 0;
    return face->glyph->metrics.horiAdvance;
  }
  double toThousandths(long units) const {
    return static_cast<double>(units) * 1000.0 / face->units_per_EM;
  }
};

PdfFont::PdfFont(std::shared_ptr<const Bytes> fontBytes, double size)
    : impl_(std::make_unique<Impl>()), size_(size) {
  impl_->bytes = std::move(fontBytes);
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) throw PdfError("FreeType could not start");
  impl_->library.reset(library);
  FT_Face face = nullptr;
  // FreeType does not copy this buffer and reads it for as long as the face lives, which is why
  // the shared pointer is kept.
  if (FT_New_Memory_Face(library, impl_->bytes->data(), static_cast<FT_Long>(impl_->bytes->size()),
                         0, &face) != 0) {
    throw PdfError("The font cannot be read");
  }
  impl_->face.reset(face);
  // toThousandths divides by this value, so a font without an em size is refused here.
  if (face->units_per_EM == 0) throw PdfError("The font is not scalable");
  const char* format = FT_Get_Font_Format(face);
  impl_->cff = format != nullptr && std::string_view(format) == "CFF";
  const char* name = FT_Get_Postscript_Name(face);
  impl_->postScriptName = name != nullptr ? name : "EmbeddedFont";
}

PdfFont::~PdfFont() = default;

// Sums unkerned advances in font units and scales once at the end. With 2048 units per em, an
// advance of 1024 is 500 thousandths, or 6 points at size 12. Throws std::invalid_argument for a
// character without a glyph, which encode does not.
double PdfFont::measureString(std::string_view text) const {
  long units = 0;
  for (char32_t cp : decodeUtf8(text)) {
    const unsigned glyph = impl_->glyphFor(cp);
    if (glyph == 0) {
      throw std::invalid_argument("The font has no glyph for character U+" + [&] {
        char hex[16];
        std::snprintf(hex, sizeof(hex), "%04X", static_cast<unsigned>(cp));
        return std::string(hex);
      }());
    }
    units += impl_->advance(glyph);
  }
  return impl_->toThousandths(units) * size_ / 1000.0;
}

double PdfFont::ascent() const {
  return impl_->toThousandths(impl_->face->ascender) * size_ / 1000.0;
}

std::vector<unsigned> PdfFont::encode(std::string_view text) {
  std::vector<unsigned> glyphs;
  for (char32_t cp : decodeUtf8(text)) {
    const unsigned glyph = impl_->glyphFor(cp);
    glyphs.push_back(glyph);
    // emplace keeps the first entry, so when two characters share a glyph, extracted text shows
    // the one encoded first.
    impl_->used.emplace(glyph, cp);
  }
  return glyphs;
}

int PdfFont::write(PdfObjectWriter& writer) const {
  const FT_Face face = impl_->face.get();
  // All five numbers are reserved first because the dictionaries refer to objects that are written
  // after them.
  const int type0 = writer.reserve();
  const int descendant = writer.reserve();
  const int descriptor = writer.reserve();
  const int fontFile = writer.reserve();
  const int toUnicode = writer.reserve();

  // A subset tag derived from the glyphs used keeps names unique per font use.
  std::string tag;
  unsigned long hash = 5381;
  // The map is ordered by glyph id, so the same entries give the same tag whatever order they were
  // encoded in.
  for (const auto& [glyph, cp] : impl_->used) hash = hash * 33 + glyph * 7 + cp;
  for (int i = 0; i < 6; ++i) {
    tag.push_back(static_cast<char>('A' + hash % 26));
    hash /= 26;
  }
  const std::string baseFont = pdfName(tag + "+" + impl_->postScriptName);

  // Identity-H makes the character codes glyph ids, so /W is keyed by glyph: an entry such as "36
  // [722]" means glyph 36 is 722 thousandths wide.
  std::string widths = "[";
  for (const auto& [glyph, cp] : impl_->used) {
    widths += " " + std::to_string(glyph) + " [" +
              pdfNumber(std::round(impl_->toThousandths(impl_->advance(glyph)))) + "]";
  }
  widths += " ]";

  writer.set(type0, "<< /Type /Font /Subtype /Type0 /BaseFont " + baseFont +
                        " /Encoding /Identity-H /DescendantFonts [" + pdfReference(descendant) +
                        "] /ToUnicode " + pdfReference(toUnicode) + " >>");
  writer.set(descendant,
             "<< /Type /Font /Subtype " +
                 std::string(impl_->cff ? "/CIDFontType0" : "/CIDFontType2") + " /BaseFont " +
                 baseFont +
                 " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                 " /FontDescriptor " +
                 pdfReference(descriptor) + " /DW 1000 /W " + widths +
                 (impl_->cff ? "" : " /CIDToGIDMap /Identity") + " >>");
  const auto scaled = [&](long units) {
    return pdfNumber(std::round(impl_->toThousandths(units)));
  };
  // An estimate, 70% of the ascender: 1900 units give 1330.
  const long capHeight = face->ascender * 7 / 10;
  writer.set(descriptor,
             "<< /Type /FontDescriptor /FontName " + baseFont + " /Flags 32 /FontBBox [" +
                 scaled(face->bbox.xMin) + " " + scaled(face->bbox.yMin) + " " +
                 scaled(face->bbox.xMax) + " " + scaled(face->bbox.yMax) +
                 "] /ItalicAngle 0 /Ascent " + scaled(face->ascender) + " /Descent " +
                 scaled(face->descender) + " /CapHeight " + scaled(capHeight) + " /StemV 80 " +
                 (impl_->cff ? "/FontFile3 " : "/FontFile2 ") + pdfReference(fontFile) + " >>");
  // The stream's form must agree with the descendant's subtype and the descriptor's key, all
  // chosen by the same flag.
  if (impl_->cff) {
    writer.setStream(fontFile, "/Subtype /OpenType", *impl_->bytes, true);
  } else {
    writer.setStream(fontFile, "/Length1 " + std::to_string(impl_->bytes->size()), *impl_->bytes,
                     true);
  }

  // ToUnicode: each glyph drawn maps back to the character it was drawn for.
  std::string cmap =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  std::vector<std::pair<unsigned, char32_t>> entries(impl_->used.begin(), impl_->used.end());
  // A bfchar block may hold at most 100 entries, so 250 glyphs are written as blocks of 100, 100
  // and 50.
  for (std::size_t start = 0; start < entries.size(); start += 100) {
    const std::size_t count = std::min<std::size_t>(100, entries.size() - start);
    cmap += std::to_string(count) + " beginbfchar\n";
    for (std::size_t i = start; i < start + count; ++i) {
      char line[64];
      const char32_t cp = entries[i].second;
      if (cp >= 0x10000) {
        // Targets are UTF-16BE, so characters above U+FFFF need a surrogate pair: U+1F600 leaves
        // 0xF600, which gives D83D DE00.
        const unsigned v = static_cast<unsigned>(cp) - 0x10000;
        std::snprintf(line, sizeof(line), "<%04X> <%04X%04X>\n", entries[i].first,
                      0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
      } else {
        std::snprintf(line, sizeof(line), "<%04X> <%04X>\n", entries[i].first,
                      static_cast<unsigned>(cp));
      }
      cmap += line;
    }
    cmap += "endbfchar\n";
  }
  cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  writer.setStream(toUnicode, "", bytesOf(cmap), true);
  return type0;
}

}  // namespace velmora::pdf
