/*
 * Builds a PDF form XObject from images, text and filled rectangles placed in boxes measured from
 * the top-left corner. Each draw call appends operators to one content string, so later calls
 * paint over earlier ones, and wraps them in q and Q so that no colour, clip or matrix leaks into
 * the next. Fonts and images are kept in lists whose positions give their resource names. write
 * turns those lists into objects and comes after the drawing, since encode records the glyphs each
 * font must describe.
 */
#include "pdf/pdf_template.hpp"

#include "pdf/pdf_errors.hpp"
#include "pdf/pdf_object_writer.hpp"

#include <algorithm>
#include <cstdio>

namespace velmora::pdf {
namespace {

std::string colourOperands(Rgb colour) {
  // Channels are clamped to 0..255 and scaled to 0..1: 128 becomes 0.502.
  auto channel = [](int value) { return pdfNumber(std::clamp(value, 0, 255) / 255.0); };
  return channel(colour.r) + " " + channel(colour.g) + " " + channel(colour.b);
}

}  // namespace

PdfTemplate::PdfTemplate(double width, double height) : width_(width), height_(height) {
  // Written as negated comparisons so that NaN is refused along with zero and negative sizes.
  if (!(width > 0) || !(height > 0)) throw PdfError("An appearance needs a positive size");
}

// PDF measures y upwards from the bottom, so the box's lower edge becomes the origin: with height
// 100, a bottom of 30 gives y = 70.
std::string PdfTemplate::pdfRect(const RectF& box) const {
  return pdfNumber(box.left) + " " + pdfNumber(height_ - box.bottom) + " " +
         pdfNumber(box.width()) + " " + pdfNumber(box.height());
}

void PdfTemplate::drawImage(BytesView png, const RectF& box) {
  RgbaImage image = decodePng(png);
  const std::size_t index = images_.size();
  images_.push_back(std::move(image));
  // An image fills the unit square, so the matrix scales it to the box's size and moves it to the
  // lower left corner.
  content_ += "q " + pdfNumber(box.width()) + " 0 0 " + pdfNumber(box.height()) + " " +
              pdfNumber(box.left) + " " + pdfNumber(height_ - box.bottom) + " cm /Im" +
              std::to_string(index + 1) + " Do Q\n";
}

void PdfTemplate::drawString(std::string_view text, const std::shared_ptr<PdfFont>& font,
                             Rgb colour, const RectF& box) {
  // Fonts are matched by pointer: strings drawn with the same PdfFont object share one resource
  // and one record of used glyphs.
  auto found = std::find(fonts_.begin(), fonts_.end(), font);
  if (found == fonts_.end()) {
    fonts_.push_back(font);
    found = fonts_.end() - 1;
  }
  const std::size_t index = static_cast<std::size_t>(found - fonts_.begin());
  std::string glyphs;
  for (unsigned glyph : font->encode(text)) {
    char hex[8];
    // Identity-H reads two bytes per glyph, so each id must be exactly four digits: glyph 5
    // becomes 0005.
    std::snprintf(hex, sizeof(hex), "%04X", glyph & 0xFFFF);
    glyphs += hex;
  }
  // With height 100, top 10 and ascent 8, the baseline lies at 82.
  const double baseline = height_ - (box.top + font->ascent());
  // The box is set as the clip before the text, so glyphs that run past it are cut off, not
  // wrapped.
  content_ += "q " + pdfRect(box) + " re W n BT /F" + std::to_string(index + 1) + " " +
              pdfNumber(font->size()) + " Tf " + colourOperands(colour) + " rg " +
              pdfNumber(box.left) + " " + pdfNumber(baseline) + " Td <" + glyphs + "> Tj ET Q\n";
}

void PdfTemplate::fillRectangle(Rgb colour, const RectF& box) {
  content_ += "q " + colourOperands(colour) + " rg " + pdfRect(box) + " re f Q\n";
}

int PdfTemplate::write(PdfObjectWriter& writer, const std::string& matrix) const {
  std::string resources = "<<";
  if (!fonts_.empty()) {
    resources += " /Font <<";
    for (std::size_t i = 0; i < fonts_.size(); ++i) {
      resources += " /F" + std::to_string(i + 1) + " " + pdfReference(fonts_[i]->write(writer));
    }
    resources += " >>";
  }
  if (!images_.empty()) {
    resources += " /XObject <<";
    for (std::size_t i = 0; i < images_.size(); ++i) {
      const RgbaImage& image = images_[i];
      Bytes rgb;
      Bytes alpha;
      rgb.reserve(image.rgba.size() / 4 * 3);
      alpha.reserve(image.rgba.size() / 4);
      // Splits RGBA into colour and alpha, since PDF keeps transparency in a separate grey image;
      // an incomplete last pixel is dropped.
      for (std::size_t p = 0; p + 3 < image.rgba.size(); p += 4) {
        rgb.insert(rgb.end(), image.rgba.begin() + static_cast<std::ptrdiff_t>(p),
                   image.rgba.begin() + static_cast<std::ptrdiff_t>(p + 3));
        alpha.push_back(image.rgba[p + 3]);
      }
      const std::string size =
          " /Width " + std::to_string(image.width) + " /Height " + std::to_string(image.height);
      const int mask = writer.reserve();
      writer.setStream(
          mask,
          "/Type /XObject /Subtype /Image" + size + " /ColorSpace /DeviceGray /BitsPerComponent 8",
          alpha, true);
      // The mask's number must be known by now, as the picture's /SMask entry refers to it.
      const int picture = writer.reserve();
      writer.setStream(picture,
                       "/Type /XObject /Subtype /Image" + size +
                           " /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask " +
                           pdfReference(mask),
                       rgb, true);
      // The number must match the /Im name drawImage wrote: index 0 is /Im1 in both places.
      resources += " /Im" + std::to_string(i + 1) + " " + pdfReference(picture);
    }
    resources += " >>";
  }
  resources += " >>";
  const int form = writer.reserve();
  std::string entries = "/Type /XObject /Subtype /Form /BBox [0 0 " + pdfNumber(width_) + " " +
                        pdfNumber(height_) + "]";
  // The matrix text goes in as given; left out, PDF takes the identity.
  if (!matrix.empty()) entries += " /Matrix [" + matrix + "]";
  entries += " /Resources " + resources;
  writer.setStream(form, entries, bytesOf(content_), false);
  return form;
}

}  // namespace velmora::pdf
