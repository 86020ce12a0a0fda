/*
 * Provides two message cards. SuccessSnackbar counts down from construction, fades its card and
 * then calls its close callback; the close button takes the same exit at once, and closed_ lets
 * that callback run a single time. It does not hide or delete itself, so its owner must do that.
 * refresh() writes the wording and colours from the stored fields and the current theme, which is
 * why changes of content, language and palette pass through it. showErrorSnackBar() instead places
 * an ErrorNotice directly over a window, where it follows the window's size and removes itself
 * when dismissed.
 */
#include "views/shared/success_snackbar.hpp"

#include "tessel_ui_theme/theme/app_theme_factory.hpp"

#include <QAccessible>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora::direzezoz {
namespace {

// Both cards look up their words under this one context, so it must match the one in the
// translation files.
QString snackText(const char* english) {
  return QCoreApplication::translate("SuccessSnackbar", english);
}

// Written as #AARRGGBB, which keeps a theme colour's transparency in the style sheet.
QString css(const QColor& color) { return color.name(QColor::HexArgb); }

}  // namespace

SuccessSnackbar::SuccessSnackbar(std::function<void()> onClose, std::optional<QString> title,
                                 std::optional<QString> message, bool isError, QWidget* parent)
    : QWidget(parent),
      onClose_(std::move(onClose)),
      title_(std::move(title)),
      message_(std::move(message)),
      isError_(isError),
      timer_(new QTimer(this)),
      opacity_(new QGraphicsOpacityEffect(this)),
      fade_(new QPropertyAnimation(opacity_, "opacity", this)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  card_ = new QWidget;
  card_->setObjectName(QStringLiteral("success_snackbar_root"));
  card_->setAttribute(Qt::WA_StyledBackground);
  // The effect sits on the inner card and belongs to it from here on; fade_ animates its opacity.
  card_->setGraphicsEffect(opacity_);
  outer->addWidget(card_);
  auto* row = new QHBoxLayout(card_);
  row->setContentsMargins(26, 26, 26, 26);
  row->setSpacing(26);
  auto* column = new QVBoxLayout;
  column_ = column;
  column->setSpacing(4);
  titleLabel_ = new QLabel;
  messageLabel_ = new QLabel;
  for (QLabel* label : {titleLabel_, messageLabel_}) {
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
  }
  column->addWidget(titleLabel_);
  column->addWidget(messageLabel_);
  row->addLayout(column, 1);
  close_ = new QToolButton;
  close_->setObjectName(QStringLiteral("success_snackbar_close"));
  close_->setText(QStringLiteral("\u2715"));
  close_->setAutoRaise(true);
  close_->setCursor(Qt::PointingHandCursor);
  row->addWidget(close_, 0, Qt::AlignTop | Qt::AlignRight);
  connect(close_, &QToolButton::clicked, this, [this] {
    timer_->stop();
    // During a fade this click and the delayed call in fadeOut() can both arrive; whichever comes
    // first sets closed_, and does so before the callback, in which the owner may dispose of this
    // widget.
    if (closed_) return;
    closed_ = true;
    if (onClose_) onClose_();
  });
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, [this] { fadeOut(); });
  // Runs from construction, not from the first show, so a card shown after 1 s has 3 s left before
  // it fades.
  timer_->start(kShowMs);
  fade_->setDuration(kFadeMs);
  refresh();
}

SuccessSnackbar::~SuccessSnackbar() { timer_->stop(); }

void SuccessSnackbar::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Announced when it appears, as an alert, without taking the focus.
  QAccessibleEvent alert(this, QAccessible::Alert);
  QAccessible::updateAccessibility(&alert);
}

// Call it before the countdown ends: it stops timer_ alone, not a fade that has begun.
void SuccessSnackbar::keepUntilClosed() {
  kept_ = true;
  timer_->stop();
}

void SuccessSnackbar::setContent(std::optional<QString> title, std::optional<QString> message,
                                 bool isError) {
  title_ = std::move(title);
  message_ = std::move(message);
  isError_ = isError;
  refresh();
}

void SuccessSnackbar::setAction(const QString& label, std::function<void()> onPress) {
  // The button is made on the first call and reused after that, so repeated calls keep one button
  // and its focus.
  if (action_ == nullptr) {
    action_ = new QPushButton;
    action_->setObjectName(QStringLiteral("success_snackbar_action"));
    action_->setCursor(Qt::PointingHandCursor);
    column_->addWidget(action_, 0, Qt::AlignLeft);
  }
  // Drops the earlier handler; otherwise one press would run both the old and the new action.
  action_->disconnect(this);
  connect(action_, &QPushButton::clicked, this, [onPress = std::move(onPress)] {
    if (onPress) onPress();
  });
  action_->setText(label);
  action_->setAccessibleName(label);
  refresh();
}

QString SuccessSnackbar::titleText() const { return titleLabel_->text(); }
QString SuccessSnackbar::messageText() const { return messageLabel_->text(); }

void SuccessSnackbar::fadeOut() {
  fade_->setStartValue(1.0);
  fade_->setEndValue(0.0);
  fade_->start();
  QPointer<SuccessSnackbar> self(this);
  // A timer of the same 300 ms ends the fade, bound to this widget so that it does not fire after
  // destruction.
  QTimer::singleShot(kFadeMs, this, [this] {
    if (closed_) return;
    closed_ = true;
    if (onClose_) onClose_();
  });
}

void SuccessSnackbar::refresh() {
  const auto& theme = tessel::AppTheme::current();
  const auto& colors = theme.colors;
  const QColor background = isError_ ? colors.error : colors.scrim;
  const QColor text = isError_ ? colors.onError : colors.onScrim;
  const QColor closeColor = text;
  // Styled on the card, not on this widget, whose own palette change leads back into refresh().
  card_->setStyleSheet(
      QStringLiteral("QWidget#success_snackbar_root { background: %1; border-radius: 13px; }"
                     "QLabel { color: %2; background: transparent; }"
                     "QToolButton { color: %3; border: none; font-size: 18px; }"
                     "QToolButton:focus { border: 2px solid %3; border-radius: 6px; }"
                     "QPushButton { color: %2; background: transparent; border: 1px solid %2;"
                     " border-radius: 6px; padding: 4px 12px; }"
                     "QPushButton:focus { border: 2px solid %3; }")
          .arg(css(background), css(text), css(closeColor)));
  titleLabel_->setFont(theme.typography.titleMedium.font);
  messageLabel_->setFont(theme.typography.bodyLarge.font);
  // An absent title or message falls back to the default words, while an empty string is shown as
  // empty.
  titleLabel_->setText(title_.value_or(snackText("Document signed!")));
  messageLabel_->setText(message_.value_or(snackText("It was saved")));
  setAccessibleName(titleLabel_->text());
  setAccessibleDescription(messageLabel_->text());
  close_->setAccessibleName(snackText("Close"));
}

void SuccessSnackbar::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) refresh();
  QWidget::changeEvent(event);
}

namespace {

// A failure stays on screen until the user closes it: one that vanished while
// they looked away would leave them guessing why nothing was signed.
class ErrorNotice : public QFrame {
 public:
  ErrorNotice(const QString& message, QWidget* window) : QFrame(window), window_(window) {
    // showErrorSnackBar() finds notices by this name, and the style sheet selects by it. The class
    // has no Q_OBJECT, so a search by type alone would match any QFrame.
    setObjectName(QStringLiteral("error_notice"));
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 10, 14);
    row->setSpacing(12);
    label_ = new QLabel(message);
    label_->setObjectName(QStringLiteral("error_snackbar"));
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    close_ = new QToolButton;
    close_->setObjectName(QStringLiteral("error_snackbar_close"));
    close_->setText(QStringLiteral("\u2715"));
    close_->setAutoRaise(true);
    close_->setCursor(Qt::PointingHandCursor);
    row->addWidget(label_, 1);
    row->addWidget(close_, 0, Qt::AlignTop | Qt::AlignRight);
    connect(close_, &QToolButton::clicked, this, [this] { dismiss(); });
    const auto& theme = tessel::AppTheme::current();
    label_->setFont(theme.typography.bodyLarge.font);
    setStyleSheet(QStringLiteral("QFrame#error_notice { background: %1; border-radius: 4px; }"
                                 "QLabel { color: %2; background: transparent; }"
                                 "QToolButton { color: %2; border: none; font-size: 18px; }"
                                 "QToolButton:focus { border: 2px solid %2; border-radius: 6px; }")
                      .arg(css(theme.colors.error), css(theme.colors.onError)));
    retranslate();
    // It stays while the window changes size: kept at the bottom, centred.
    window_->installEventFilter(this);
    place();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Resize) place();
    return QFrame::eventFilter(watched, event);
  }
  void showEvent(QShowEvent* event) override {
    QFrame::showEvent(event);
    // Announced when it appears, as an alert, without taking the focus.
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
  }
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QFrame::changeEvent(event);
  }

 public:
  // Gone at once for whoever looks for it; deleted once its events are done.
  void dismiss() {
    hide();
    // Stops window resizes from placing a notice that is already detached.
    window_->removeEventFilter(this);
    setParent(nullptr);
    deleteLater();
  }

 private:
  // The message arrives as finished text; only the close button's name is looked up again.
  void retranslate() {
    setAccessibleName(label_->text());
    close_->setAccessibleName(snackText("Close"));
  }
  void place() {
    // Leaves 16 px on each side, at most 640 and at least 200 wide: a 1000 px window gives 640 at
    // x = 180, a 500 px one 468, and a 200 px one 200, as the lower limit is applied last.
    const int width = std::max(std::min(window_->width() - 32, 640), 200);
    setFixedWidth(width);
    // Wrapped text grows taller as the width shrinks, so the height is taken for the width just
    // chosen.
    const int height =
        layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    setFixedHeight(height);
    move((window_->width() - width) / 2, window_->height() - height - 16);
  }

  QWidget* window_;
  QLabel* label_;
  QToolButton* close_;
};

}  // namespace

void showErrorSnackBar(QWidget* context, const QString& message) {
  if (context == nullptr) return;
  QWidget* window = context->window();
  // One notice at a time: a new message replaces the one on show.
  for (auto* previous : window->findChildren<ErrorNotice*>(QStringLiteral("error_notice"),
                                                           Qt::FindDirectChildrenOnly)) {
    previous->dismiss();
  }
  auto* notice = new ErrorNotice(message, window);
  notice->show();
  // Brought above the window's other children, as no layout keeps them clear of it.
  notice->raise();
}

}  // namespace velmora::direzezoz
