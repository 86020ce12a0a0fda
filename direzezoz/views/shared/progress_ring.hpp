#pragma once

// An indeterminate progress ring: 32 x 32, stroke 2, an arc that turns.

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace velmora::direzezoz {

class ProgressRing : public QWidget {
  Q_OBJECT

 public:
  explicit ProgressRing(QWidget* parent = nullptr);
  void setColor(const QColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QColor color_{Qt::gray};
  QVariantAnimation* turn_;
};

}  // namespace velmora::direzezoz
