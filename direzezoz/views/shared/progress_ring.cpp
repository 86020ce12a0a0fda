/*
 * Spins a three-quarter arc by repainting on each value of an endless animation from 0 to 360 in
 * one second. The animation is started by the show event and stopped by the hide event, so a
 * hidden ring asks for no repaints.
 */
#include "views/shared/progress_ring.hpp"

#include <QPainter>
#include <QVariantAnimation>

namespace velmora::direzezoz {

ProgressRing::ProgressRing(QWidget* parent) : QWidget(parent), turn_(new QVariantAnimation(this)) {
  setFixedSize(32, 32);
  turn_->setStartValue(0);
  turn_->setEndValue(360);
  turn_->setDuration(1000);
  turn_->setLoopCount(-1);
  connect(turn_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void ProgressRing::setColor(const QColor& color) {
  color_ = color;
  update();
}

void ProgressRing::showEvent(QShowEvent* event) {
  turn_->start();
  QWidget::showEvent(event);
}

void ProgressRing::hideEvent(QHideEvent* event) {
  turn_->stop();
  QWidget::hideEvent(event);
}

void ProgressRing::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(color_, 2, Qt::SolidLine, Qt::RoundCap));
  const int start = turn_->currentValue().toInt();
  // Qt counts arc angles in sixteenths of a degree, counter-clockwise; negating the start turns
  // the ring clockwise, so 90 becomes -1440.
  painter.drawArc(QRectF(2, 2, 28, 28), -start * 16, 270 * 16);
}

}  // namespace velmora::direzezoz
