/*
 * Turns PNG bytes held in memory into a tightly packed 8-bit RGBA buffer. decodePng checks the
 * signature, then libpng pulls its input through a read callback that advances an offset, and
 * writes rows straight into the result. Failures on the way surface as PdfError, and the reader
 * object frees libpng's structures as the exception unwinds.
 */
#include "pdf/png_image.hpp"

#include "pdf/pdf_errors.hpp"

#include <png.h>

#include <cstring>
#include <vector>

namespace velmora::pdf {
namespace {

// Owns libpng's read and info structures.
class PngReader {
 public:
  PngReader() {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &onError, &onWarning);
    if (png_ == nullptr) throw PdfError("libpng could not start");
    info_ = png_create_info_struct(png_);
    if (info_ == nullptr) {
      // The destructor does not run when a constructor throws, so the read structure is released
      // here.
      png_destroy_read_struct(&png_, nullptr, nullptr);
      throw PdfError("libpng could not start");
    }
  }
  ~PngReader() { png_destroy_read_struct(&png_, &info_, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  // libpng reports errors through a callback that must not return; an
  // exception unwinds through its C frames, which were built with unwind tables.
  [[noreturn]] static void onError(png_structp, png_const_charp message) {
    throw PdfError(std::string("Cannot decode PNG image: ") + message);
  }
  static void onWarning(png_structp, png_const_charp) {}

  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

struct MemoryInput {
  BytesView data;
  std::size_t offset = 0;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* input = static_cast<MemoryInput*>(png_get_io_ptr(png));
  // offset never exceeds the size, so the subtraction cannot wrap; png_error throws, so the copy
  // is not reached.
  if (input->data.size() - input->offset < length) png_error(png, "truncated PNG data");
  std::memcpy(out, input->data.data() + input->offset, length);
  input->offset += length;
}

}  // namespace

RgbaImage decodePng(BytesView png) {
  // The length test comes first because the signature check reads eight bytes. They are not
  // consumed: libpng reads them again from offset 0.
  if (png.size() < 8 || png_sig_cmp(png.data(), 0, 8) != 0) {
    throw PdfError("Cannot decode PNG image: not a PNG file");
  }
  PngReader reader;
  MemoryInput input{png, 0};
  png_set_read_fn(reader.png(), &input, &readFromMemory);
  // Caps the pixel buffer at 16384 * 4 * 16384 bytes, 1 GiB.
  png_set_user_limits(reader.png(), 16384, 16384);
  png_read_info(reader.png(), reader.info());

  // Everything becomes 8-bit RGBA.
  png_set_expand(reader.png());
  png_set_strip_16(reader.png());
  png_set_gray_to_rgb(reader.png());
  png_set_add_alpha(reader.png(), 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(reader.png());
  // Must follow the transformations, so that the row size below counts converted pixels: 400 bytes
  // for a width of 100.
  png_read_update_info(reader.png(), reader.info());

  RgbaImage image;
  image.width = png_get_image_width(reader.png(), reader.info());
  image.height = png_get_image_height(reader.png(), reader.info());
  const std::size_t rowBytes = png_get_rowbytes(reader.png(), reader.info());
  if (rowBytes != std::size_t{image.width} * 4) throw PdfError("Unexpected PNG row layout");
  image.rgba.resize(rowBytes * image.height);
  std::vector<png_bytep> rows(image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) rows[y] = image.rgba.data() + y * rowBytes;
  png_read_image(reader.png(), rows.data());
  png_read_end(reader.png(), nullptr);
  return image;
}

}  // namespace velmora::pdf
