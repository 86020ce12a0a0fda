#pragma once

// Over the page view while a signing runs (the PIN asked, the token and the
// trust services at work): the page stays in sight, lightly veiled, with the
// placed badge still drawn where the signature goes, and a line that says
// what is happening. It takes the pointer, so nothing is placed meanwhile.

#include <QWidget>

class QLabel;

namespace velmora::direzezoz {

class SigningVeil : public QWidget {
  Q_OBJECT

 public:
  // Covers `covered` (kept to its size) as a child of it.
  explicit SigningVeil(QWidget* covered);

  QLabel* line() const { return line_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void retranslate();

  QLabel* line_;
};

}  // namespace velmora::direzezoz
