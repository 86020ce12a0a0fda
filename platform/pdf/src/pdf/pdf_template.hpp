#pragma once

// An appearance template (form XObject) of a given size and its graphics.
// Coordinates are in points with the origin at the template's top left and y
// growing downward, like the page coordinates the signing engine works in.

#include "bytes/bytes.hpp"
#include "pdf/pdf_font.hpp"
#include "pdf/png_image.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::pdf {

struct RectF {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  double width() const { return right - left; }
  double height() const { return bottom - top; }
};

struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
};

class PdfTemplate {
 public:
  PdfTemplate(double width, double height);

  double width() const { return width_; }
  double height() const { return height_; }

  // PdfError when the bytes are not a decodable PNG; nothing is drawn then.
  void drawImage(BytesView png, const RectF& box);
  // Left- and top-aligned in `box`, clipped to it.
  void drawString(std::string_view text, const std::shared_ptr<PdfFont>& font, Rgb colour,
                  const RectF& box);
  void fillRectangle(Rgb colour, const RectF& box);

  // Writes the template's resources and itself; returns the form XObject's number.
  // `matrix` is the form's /Matrix (six numbers) or empty for the identity.
  int write(class PdfObjectWriter& writer, const std::string& matrix) const;

 private:
  std::string pdfRect(const RectF& box) const;  // "x y w h" in PDF space

  double width_;
  double height_;
  std::string content_;
  std::vector<std::shared_ptr<PdfFont>> fonts_;
  std::vector<RgbaImage> images_;
};

}  // namespace velmora::pdf
