/*
 * Paints the tint first and the dashed outline over it, along one shared path. The setters store a
 * colour and ask for a repaint only when it differs.
 */
#include "views/shared/dashed_border.hpp"

#include <QPainter>
#include <QPainterPath>

namespace velmora::direzezoz {

DashedBorder::DashedBorder(QWidget* parent) : QWidget(parent) {}

void DashedBorder::setColor(const QColor& color) {
  if (color == color_) return;  // repaints only when the colour changes
  color_ = color;
  update();
}

void DashedBorder::setFill(const QColor& fill) {
  if (fill == fill_) return;
  fill_ = fill;
  update();
}

void DashedBorder::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The pen is centred on the path, so without this 1-pixel inset the outer half of the stroke
  // would be clipped.
  const QRectF box = QRectF(rect()).adjusted(kStroke / 2, kStroke / 2, -kStroke / 2, -kStroke / 2);
  QPainterPath outline;
  outline.addRoundedRect(box, kRadius, kRadius);
  if (fill_.alpha() > 0) painter.fillPath(outline, fill_);
  QPen pen(color_, kStroke);
  pen.setCapStyle(Qt::FlatCap);
  // Qt measures dash patterns in stroke widths.
  pen.setDashPattern({kDash / kStroke, kGap / kStroke});
  painter.setPen(pen);
  painter.drawPath(outline);
}

}  // namespace velmora::direzezoz
