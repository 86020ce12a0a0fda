#include "state/signature_placement.hpp"

#include <algorithm>

namespace velmora::direzezoz {

SignaturePlacement SignaturePlacement::fromTapDetails(int pageNumber, QPointF point,
                                                      QSizeF pageSize) {
  SignaturePlacement placement;
  placement.pageNumber = pageNumber;
  // The inner max keeps the upper bound from dropping below 0, which std::clamp forbids; at width
  // 595, x 700 becomes 595 and -5 becomes 0.
  placement.x = std::clamp(point.x(), 0.0, std::max(0.0, pageSize.width()));
  placement.y = std::clamp(point.y(), 0.0, std::max(0.0, pageSize.height()));
  return placement;
}

}  // namespace velmora::direzezoz
