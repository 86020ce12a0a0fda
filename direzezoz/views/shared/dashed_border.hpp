#pragma once

// A dashed, rounded outline painted behind its content: the box inset by half
// the stroke, corner radius 8, stroke 2, dashes of 6 with gaps of 4 (the last
// dash cut short by the end of the outline). Optionally a tint fills the box.

#include <QColor>
#include <QWidget>

namespace velmora::direzezoz {

class DashedBorder : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kStroke = 2;
  static constexpr double kDash = 6;
  static constexpr double kGap = 4;
  static constexpr double kRadius = 8;

  explicit DashedBorder(QWidget* parent = nullptr);
  void setColor(const QColor& color);
  void setFill(const QColor& fill);  // transparent for none
  const QColor& color() const { return color_; }
  const QColor& fill() const { return fill_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_{Qt::gray};
  QColor fill_{Qt::transparent};
};

}  // namespace velmora::direzezoz
