/*
 * Paints the signature placeholder with a painter the caller supplies, or on a fixed 250 x 40
 * widget that calls the same function at scale 1. Coordinates are in unscaled units, since the
 * painter is moved and scaled first. Its state is saved and restored, so the caller's settings
 * survive.
 */
#include "views/shared/qes_placeholder.hpp"

#include "engine/qes_icon.hpp"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

namespace velmora::direzezoz {
namespace {

const QImage& qesIcon() {
  // Decoded once, on first use, and kept for later paints.
  static const QImage icon = [] {
    const Bytes& png = sigcard::qesIconPng();
    return QImage::fromData(png.data(), static_cast<int>(png.size()), "PNG");
  }();
  return icon;
}

}  // namespace

void paintQesPlaceholder(QPainter& painter, QPointF topLeft, double scale, const QString& name,
                         double opacity) {
  painter.save();
  // Multiplied, so a painter already at 0.5 with opacity 0.75 draws at 0.375.
  painter.setOpacity(painter.opacity() * opacity);
  painter.translate(topLeft);
  painter.scale(scale, scale);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.drawImage(QRectF(5, 5, 30, 30), qesIcon());
  QFont font(QStringLiteral("Helvetica"));
  font.setPixelSize(10);
  font.setWeight(QFont::Bold);
  painter.setFont(font);
  painter.setPen(Qt::black);
  // The name starts right of the icon and gets 250 - 40 - 5 = 205 units; a longer one ends in an
  // ellipsis.
  const QRectF nameBox(40, 8, 250 - 40 - 5, 10);
  const QString text =
      QFontMetricsF(font).elidedText(name.toUpper(), Qt::ElideRight, nameBox.width());
  painter.drawText(nameBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
  painter.fillRect(QRectF(40, 22, 100, 10), QColor(0xD8, 0xD8, 0xD8));
  painter.restore();
}

QesPlaceholder::QesPlaceholder(QString name, QWidget* parent)
    : QWidget(parent), name_(std::move(name)) {
  setFixedSize(250, 40);
}

void QesPlaceholder::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintQesPlaceholder(painter, {0, 0}, 1.0, name_);
}

}  // namespace velmora::direzezoz
