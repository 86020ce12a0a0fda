/*
 * Draws each icon into a transparent pixmap with strokes, fills and paths on a 24-unit grid, so
 * one set of coordinates serves any size. The painter's scaling turns grid units into logical
 * pixels, and the pixmap's device pixel ratio turns those into physical ones. Outlines use the
 * shared round pen in the caller's colour; filled shapes drop the pen and paint with the brush.
 */
#include "views/shared/icons.hpp"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace velmora::direzezoz {

QPixmap drawIcon(IconKind kind, int size, const QColor& color, qreal devicePixelRatio) {
  // Allocated in physical pixels: size 20 at ratio 2 gives 40 x 40, and setting the ratio before
  // the painter opens lets it still draw in 20 logical units.
  QPixmap pixmap(QSize(size, size) * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // Drawn on a 24-unit grid, as icon sets are.
  painter.scale(size / 24.0, size / 24.0);
  QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  switch (kind) {
    case IconKind::fileOutline: {
      QPainterPath page;
      page.moveTo(6, 2.5);
      page.lineTo(14, 2.5);
      page.lineTo(19, 7.5);
      page.lineTo(19, 21.5);
      page.lineTo(6, 21.5);
      page.closeSubpath();
      painter.drawPath(page);
      painter.drawPolyline(QPolygonF({{14, 2.5}, {14, 7.5}, {19, 7.5}}));
      painter.drawLine(QPointF(9, 13), QPointF(16, 13));
      painter.drawLine(QPointF(9, 17), QPointF(16, 17));
      break;
    }
    case IconKind::download:
      painter.drawLine(QPointF(12, 3), QPointF(12, 15));
      painter.drawPolyline(QPolygonF({{7, 10.5}, {12, 15.5}, {17, 10.5}}));
      painter.drawPolyline(QPolygonF({{4, 15}, {4, 20.5}, {20, 20.5}, {20, 15}}));
      break;
    case IconKind::errorOutline:
      painter.drawEllipse(QPointF(12, 12), 9.5, 9.5);
      painter.drawLine(QPointF(12, 7), QPointF(12, 13.5));
      // Without the pen the dot keeps its radius of 1.2; half the 1.8 stroke would swell it to
      // 2.1.
      painter.setBrush(color);
      painter.setPen(Qt::NoPen);
      painter.drawEllipse(QPointF(12, 16.8), 1.2, 1.2);
      break;
    case IconKind::verified: {
      painter.setPen(Qt::NoPen);
      painter.setBrush(color);
      QPainterPath seal;
      // 24 points 15 degrees apart, with the radius alternating between 11 and 9.3, make an edge
      // of 12 shallow tips.
      for (int i = 0; i < 24; ++i) {
        const double angle = i * 3.14159265358979 / 12;
        const double radius = i % 2 == 0 ? 11 : 9.3;
        const QPointF point(12 + radius * std::cos(angle), 12 + radius * std::sin(angle));
        if (i == 0)
          seal.moveTo(point);
        else
          seal.lineTo(point);
      }
      seal.closeSubpath();
      painter.drawPath(seal);
      QPen check(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
      painter.setPen(check);
      painter.setBrush(Qt::NoBrush);
      painter.drawPolyline(QPolygonF({{7.5, 12.3}, {10.7, 15.4}, {16.5, 9}}));
      break;
    }
    case IconKind::settingsOutline: {
      // Eight teeth around a ring, with the axle left open.
      painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      painter.setBrush(Qt::NoBrush);
      QPainterPath gear;
      for (int i = 0; i < 32; ++i) {
        // Points lie 11.25 degrees apart, and i / 2 pairs them: 0 and 1 at radius 9.6 form the top
        // of a tooth, from -16.875 to -5.625 degrees, and 2 and 3 at 7.4 the gap after it. Four
        // points a tooth give 32 / 4 = 8.
        const double angle = (i - 1.5) * 3.14159265358979 / 16;
        const double radius = (i / 2) % 2 == 0 ? 9.6 : 7.4;
        const QPointF point(12 + radius * std::cos(angle), 12 + radius * std::sin(angle));
        if (i == 0)
          gear.moveTo(point);
        else
          gear.lineTo(point);
      }
      gear.closeSubpath();
      painter.drawPath(gear);
      painter.drawEllipse(QPointF(12, 12), 3.2, 3.2);
      break;
    }
  }
  return pixmap;
}

}  // namespace velmora::direzezoz
