#pragma once

// The maker's main button. An asynchronous callback disables it and shows a
// busy ring in place of the label until the callback has finished.

#include <QCoro/QCoroTask>
#include <QPushButton>

#include <functional>
#include <optional>
#include <variant>

namespace velmora::tessel {

enum class ButtonTypes { primary, second, transparent };

class ButtonMain : public QPushButton {
  Q_OBJECT

 public:
  using PlainCallback = std::function<void()>;
  using AsyncCallback = std::function<QCoro::Task<void>()>;
  using Callback = std::variant<std::monostate, PlainCallback, AsyncCallback>;

  // A primary button; without a callback it is drawn disabled. At least 180
  // wide, or exactly `width` when given.
  ButtonMain(const QString& label, Callback onPressed, std::optional<int> width = std::nullopt,
             QWidget* parent = nullptr);
  static ButtonMain* second(const QString& label, Callback onPressed,
                            std::optional<int> width = std::nullopt, QWidget* parent = nullptr);

  ButtonTypes type() const { return type_; }
  bool busy() const { return busy_; }
  void setLabel(const QString& label);
  void setCallback(Callback onPressed);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void handleClick();
  QCoro::Task<void> runAsync(AsyncCallback callback);
  void setBusy(bool busy);
  void setType(ButtonTypes type);

  Callback onPressed_;
  ButtonTypes type_ = ButtonTypes::primary;
  QString label_;
  bool busy_ = false;
  int ringAngle_ = 0;
  int ringTimer_ = 0;
  void timerEvent(QTimerEvent* event) override;
};

}  // namespace velmora::tessel
