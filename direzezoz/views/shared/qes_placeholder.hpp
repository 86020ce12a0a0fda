#pragma once

// The on-screen image of a signature: 250 x 40 units (page points once
// scaled) with the QES icon, the signer's name in capitals and a grey bar
// where the date goes. Painted as an overlay by the viewer; a widget of its
// own for the places that lay it out.

#include <QString>
#include <QWidget>

class QPainter;

namespace velmora::direzezoz {

// Paints the placeholder with its top-left corner at `topLeft`, every unit
// `scale` pixels, at `opacity` (a ghost is drawn at 0.75).
void paintQesPlaceholder(QPainter& painter, QPointF topLeft, double scale, const QString& name,
                         double opacity = 1.0);

class QesPlaceholder : public QWidget {
  Q_OBJECT

 public:
  explicit QesPlaceholder(QString name, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {250, 40}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString name_;
};

}  // namespace velmora::direzezoz
