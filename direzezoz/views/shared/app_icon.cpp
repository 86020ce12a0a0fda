/*
 * Paints the icon with fixed coordinates in a 128-unit square, scaled to the size asked for. The
 * parts go from back to front, each covering what lies under it: sheet, fold, lines, stroke, seal.
 */
#include "views/shared/app_icon.hpp"

#include <QPainter>
#include <QPainterPath>

namespace velmora::direzezoz {

QPixmap appIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // At size 32 the factor is 0.25, so the 4-unit strokes come out 1 pixel wide.
  p.scale(size / 128.0, size / 128.0);

  // The sheet, with a folded corner.
  QPainterPath sheet;
  sheet.moveTo(28, 12);
  sheet.lineTo(78, 12);
  sheet.lineTo(100, 34);
  sheet.lineTo(100, 116);
  sheet.lineTo(28, 116);
  sheet.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xFFFFFF));
  p.drawPath(sheet);
  p.setBrush(QColor(0xC5DCED));
  p.drawPolygon(QPolygonF({QPointF(78, 12), QPointF(100, 34), QPointF(78, 34)}));

  // Lines of text.
  p.setBrush(QColor(0xC5DCED));
  for (int y : {44, 54, 64}) p.drawRoundedRect(QRectF(40, y, 48, 4), 2, 2);

  // The signature stroke.
  QPainterPath stroke;
  stroke.moveTo(40, 90);
  stroke.cubicTo(48, 76, 54, 100, 62, 86);
  stroke.cubicTo(66, 80, 70, 94, 78, 88);
  p.setPen(QPen(QColor(0x124E98), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(stroke);

  // The seal.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xFFB300));
  // Spans 76 to 112 across and 80 to 116 down: level with the sheet's foot, 12 units past its
  // right edge.
  p.drawEllipse(QPointF(94, 98), 18, 18);
  p.setPen(QPen(QColor(0xFFFFFF), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(QPolygonF({QPointF(86, 98), QPointF(92, 104), QPointF(103, 92)}));
  return pixmap;
}

}  // namespace velmora::direzezoz
