#pragma once

// The floating message card of a finished signing or batch: title and text,
// a close control, at most one action; it fades out by itself after 4 s
// (300 ms fade) unless it is kept until the user closes it.

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QVBoxLayout;
class QTimer;
class QToolButton;

namespace velmora::direzezoz {

class SuccessSnackbar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kShowMs = 4000;
  static constexpr int kFadeMs = 300;

  SuccessSnackbar(std::function<void()> onClose, std::optional<QString> title = std::nullopt,
                  std::optional<QString> message = std::nullopt, bool isError = false,
                  QWidget* parent = nullptr);
  ~SuccessSnackbar() override;

  // No fading out: a notice whose content the user must not miss.
  void keepUntilClosed();
  bool keptUntilClosed() const { return kept_; }
  // New words and look for the notice on show: the same card, so the
  // keyboard focus on its close control stays where it is.
  void setContent(std::optional<QString> title, std::optional<QString> message, bool isError);

  // A button under the words (e.g. "Open folder"), named for screen readers
  // by its label; pressing it leaves the notice as it is.
  void setAction(const QString& label, std::function<void()> onPress);
  QPushButton* actionControl() const { return action_; }

  QString titleText() const;
  QString messageText() const;
  QToolButton* closeControl() const { return close_; }
  bool isErrorLook() const { return isError_; }

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void fadeOut();
  std::function<void()> onClose_;
  std::optional<QString> title_;
  std::optional<QString> message_;
  bool isError_;
  bool closed_ = false;
  bool kept_ = false;
  QTimer* timer_;
  QGraphicsOpacityEffect* opacity_;
  QPropertyAnimation* fade_;
  QWidget* card_;
  QLabel* titleLabel_;
  QLabel* messageLabel_;
  QToolButton* close_;
  QVBoxLayout* column_;
  QPushButton* action_ = nullptr;
};

// The error notice at the bottom of the window that holds `context`: the
// message and a close control; it stays until the user closes it or another
// message takes its place.
void showErrorSnackBar(QWidget* context, const QString& message);

}  // namespace velmora::direzezoz
