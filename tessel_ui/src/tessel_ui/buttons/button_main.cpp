/*
 * Runs a plain callback or a coroutine on a click, and shows a turning ring in place of the label
 * while the coroutine is under way. A click goes through handleClick to runAsync, which brackets
 * the awaited callback with setBusy(true) and setBusy(false). The busy flag ties the rest
 * together: it blocks further clicks, holds back label changes, keeps the button disabled and
 * makes paintEvent draw the ring that timerEvent turns.
 */
#include "tessel_ui/buttons/button_main.hpp"

#include "devlog/dev_log.hpp"

#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QTimerEvent>

namespace velmora::tessel {
namespace {

constexpr int kMinimumWidth = 180;
constexpr int kRingSize = 13;
constexpr int kRingStroke = 2;

}  // namespace

ButtonMain::ButtonMain(const QString& label, Callback onPressed, std::optional<int> width,
                       QWidget* parent)
    : QPushButton(label, parent), label_(label) {
  if (width) {
    setFixedWidth(*width);
  } else {
    setMinimumWidth(kMinimumWidth);
  }
  setCursor(Qt::PointingHandCursor);
  setType(ButtonTypes::primary);
  setCallback(std::move(onPressed));
  connect(this, &QPushButton::clicked, this, &ButtonMain::handleClick);
}

ButtonMain* ButtonMain::second(const QString& label, Callback onPressed, std::optional<int> width,
                               QWidget* parent) {
  auto* button = new ButtonMain(label, std::move(onPressed), width, parent);
  button->setType(ButtonTypes::second);
  return button;
}

void ButtonMain::setType(ButtonTypes type) {
  type_ = type;
  // Indexed by the enum's value, so the order must follow ButtonTypes: transparent is 2.
  static constexpr const char* kKinds[] = {"primary", "second", "transparent"};
  setProperty("kind", QString::fromLatin1(kKinds[static_cast<int>(type)]));
  // Qt does not re-evaluate style sheet rules when a property changes; unpolishing and polishing
  // again makes it do so.
  style()->unpolish(this);
  style()->polish(this);
}

void ButtonMain::setLabel(const QString& label) {
  label_ = label;
  if (!busy_) setText(label);
}

void ButtonMain::setCallback(Callback onPressed) {
  onPressed_ = std::move(onPressed);
  setEnabled(!busy_ && !std::holds_alternative<std::monostate>(onPressed_));
}

void ButtonMain::handleClick() {
  if (busy_) return;
  if (const auto* plain = std::get_if<PlainCallback>(&onPressed_)) {
    (*plain)();
  } else if (const auto* async = std::get_if<AsyncCallback>(&onPressed_)) {
    runAsync(*async);
  }
}

// The callback is taken by value, so the coroutine keeps its own copy if setCallback replaces the
// stored one during the wait.
QCoro::Task<void> ButtonMain::runAsync(AsyncCallback callback) {
  QPointer<ButtonMain> self(this);
  setBusy(true);
  try {
    co_await callback();
  } catch (const std::exception& e) {
    // For whoever reads the log: the button's owner reports to the user.
    devlog::warning("A button's action failed", "ButtonMain", e.what());
  } catch (...) {
    devlog::warning("A button's action failed", "ButtonMain", "unknown failure");
  }
  if (self) self->setBusy(false);  // the button may be gone by now
}

void ButtonMain::setBusy(bool busy) {
  busy_ = busy;
  setText(busy ? QString() : label_);
  setEnabled(!busy && !std::holds_alternative<std::monostate>(onPressed_));
  if (busy && ringTimer_ == 0) {
    ringTimer_ = startTimer(16);
  } else if (!busy && ringTimer_ != 0) {
    killTimer(ringTimer_);
    ringTimer_ = 0;
  }
  update();
}

void ButtonMain::timerEvent(QTimerEvent* event) {
  if (event->timerId() != ringTimer_) return QPushButton::timerEvent(event);
  // 30 steps of 12 degrees make a turn, about 480 ms at 16 ms a step.
  ringAngle_ = (ringAngle_ + 12) % 360;
  update();
}

void ButtonMain::paintEvent(QPaintEvent* event) {
  QPushButton::paintEvent(event);
  if (!busy_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The ring is drawn in the text colour of the theme (onSurface).
  QPen pen(palette().color(QPalette::Active, QPalette::WindowText), kRingStroke);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  const QRectF ring(QPointF(width() / 2.0 - kRingSize / 2.0, height() / 2.0 - kRingSize / 2.0),
                    QSizeF(kRingSize, kRingSize));
  // Angles are in sixteenths of a degree and grow anticlockwise, so the minus turns the ring
  // clockwise: 12 degrees gives -192. The arc spans three quarters of the circle.
  painter.drawArc(ring.adjusted(1, 1, -1, -1), -ringAngle_ * 16, 270 * 16);
}

}  // namespace velmora::tessel
