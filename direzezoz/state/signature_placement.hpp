#pragma once

// A chosen position of the visible signature on a page: the top-left corner
// in PDF points from the visible page's top-left corner, y downwards (the
// convention the engine places its badge in), and the badge's fixed size.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace velmora::direzezoz {

struct SignaturePlacement {
  static constexpr double kWidth = 250;
  static constexpr double kHeight = 40;

  int pageNumber = 1;  // counted from 1
  double x = 0;
  double y = 0;
  double width = kWidth;
  double height = kHeight;

  // The corner is the tapped point clamped into the page; the badge itself
  // may then reach past the right or bottom edge.
  static SignaturePlacement fromTapDetails(int pageNumber, QPointF point, QSizeF pageSize);
  QRectF toRect() const { return {x, y, width, height}; }

  friend bool operator==(const SignaturePlacement&, const SignaturePlacement&) = default;
};

}  // namespace velmora::direzezoz
