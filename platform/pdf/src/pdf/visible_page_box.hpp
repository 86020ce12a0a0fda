#pragma once

// The page as readers show it: the crop box within the media box (the media
// box alone when they do not meet), turned by the page's rotation rounded to
// a quarter. The engine places its badge and the viewer's outline finds its
// destinations in the same box, so both see one page.

#include <qpdf/QPDFPageObjectHelper.hh>

namespace velmora::pdf {

struct VisiblePageBox {
  double x0 = 0, y0 = 0, x1 = 612, y1 = 792;  // PDF points, x0 < x1 and y0 < y1
  int rotate = 0;                             // 0, 90, 180 or 270, clockwise as displayed
};

VisiblePageBox visiblePageBox(QPDFPageObjectHelper& page);

}  // namespace velmora::pdf
