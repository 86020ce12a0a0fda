/*
 * Works out the rectangle of a page that is shown and its rotation, falling back to usable values
 * when page entries are missing or malformed. Without a media box rectangle it takes 612 by 792
 * points.
 */
#include "pdf/visible_page_box.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::pdf {
namespace {

// A PDF rectangle may name any two opposite corners, so they are sorted before boxes are
// intersected.
QPDFObjectHandle::Rectangle normalised(QPDFObjectHandle::Rectangle r) {
  return {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx),
          std::max(r.lly, r.ury)};
}

}  // namespace

VisiblePageBox visiblePageBox(QPDFPageObjectHelper& page) {
  VisiblePageBox box;
  QPDFObjectHandle::Rectangle media{0, 0, 612, 792};
  QPDFObjectHandle mediaBox = page.getMediaBox();
  if (mediaBox.isRectangle()) media = normalised(mediaBox.getArrayAsRectangle());
  QPDFObjectHandle::Rectangle visible = media;
  QPDFObjectHandle cropBox = page.getCropBox();
  if (cropBox.isRectangle()) {
    const auto crop = normalised(cropBox.getArrayAsRectangle());
    visible = {std::max(crop.llx, media.llx), std::max(crop.lly, media.lly),
               std::min(crop.urx, media.urx), std::min(crop.ury, media.ury)};
    // Boxes that are apart or only touch leave no area; using the media box keeps x0 < x1 and y0 <
    // y1.
    if (visible.urx <= visible.llx || visible.ury <= visible.lly) visible = media;
  }
  box.x0 = visible.llx;
  box.y0 = visible.lly;
  box.x1 = visible.urx;
  box.y1 = visible.ury;
  QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
  if (rotate.isNumber()) {
    // A rotation that is no number a reader could turn by counts as none.
    const double degrees = rotate.getNumericValue();
    if (std::isfinite(degrees) && std::fabs(degrees) < 1e9) {
      const long long whole = std::llround(degrees);
      // Adding 360 brings negative angles into range, and the integer division drops to the
      // quarter below: -90 gives 270, 450 gives 90 and 135 gives 90.
      box.rotate = static_cast<int>(((whole % 360) + 360) % 360 / 90 * 90);
    }
  }
  return box;
}

}  // namespace velmora::pdf
