/*
 * Draws the dashed-border views of the drop zone and turns clicks, keys, screen-reader presses and
 * file drops on them into the callbacks given at construction. A view builds its widgets once in
 * its constructor and ends by calling its refresh(), which writes texts, colours and icons from
 * the current theme and the view's own state. Later changes of language or palette, and in
 * DropTargetView also of focus, message or drag state, run refresh() again instead of rebuilding
 * anything. No file is opened here: a drop is reduced to local paths and handed on.
 */
#include "views/document/drop_target_view.hpp"

#include "tessel_ui_theme/theme/app_theme_factory.hpp"
#include "views/shared/dashed_border.hpp"
#include "views/shared/icons.hpp"
#include "views/shared/progress_ring.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QTimer>
#include <QVBoxLayout>

#include <mutex>

namespace velmora::direzezoz {
namespace {

constexpr int kPanelMargin = 20;
constexpr int kIconSize = 48;
constexpr int kIconGap = 10;

// Replaces the alpha instead of scaling it, so a half-transparent colour also ends at 5 percent.
// The parameter is a copy; the caller's colour keeps its own alpha.
QColor tinted(QColor color) {
  color.setAlphaF(0.05f);
  return color;
}

// HexArgb keeps the alpha in the text, in the #AARRGGBB form that style sheets read: opaque red
// becomes #ffff0000.
void styleText(QLabel* label, const tessel::TextStyle& style, const QColor& color) {
  label->setFont(style.font);
  // A style sheet: the application's own sets label colours over palettes.
  label->setStyleSheet(
      QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
}

QLabel* centredLabel() {
  auto* label = new QLabel;
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  // Messages may quote the file's name or a library's text: never markup.
  label->setTextFormat(Qt::PlainText);
  // The label is skipped when Qt looks for the widget under the pointer, so a click on the text or
  // icon goes to what lies behind it.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

// margin > dashed border > centred column.
QVBoxLayout* framedColumn(QWidget* owner, DashedBorder*& border) {
  // The border is made without a parent; adding it to the owner's layout gives it one, so the
  // owner deletes it. The caller gets it through the reference argument and the column as the
  // result, and adds its widgets between the two stretches.
  auto* outer = new QVBoxLayout(owner);
  outer->setContentsMargins(kPanelMargin, kPanelMargin, kPanelMargin, kPanelMargin);
  border = new DashedBorder;
  outer->addWidget(border);
  auto* column = new QVBoxLayout(border);
  column->setSpacing(0);
  column->setContentsMargins(24, 0, 24, 0);
  column->addStretch(1);  // the caller ends the column with another: centred
  return column;
}

}  // namespace

QStringList localPathsOf(const QMimeData* mime) {
  QStringList paths;
  if (mime == nullptr || !mime->hasUrls()) return paths;
  for (const QUrl& url : mime->urls()) {
    if (url.isLocalFile()) paths.append(url.toLocalFile());
  }
  return paths;
}

QColor primaryOnSurface() { return tessel::AppTheme::current().colors.link; }

// All texts here are looked up under the one context "DropZonePanel", so the translation files
// must list them there, with the same English wording. A text with no translation comes back in
// English.
QString dropZoneText(const char* english) {
  return QCoreApplication::translate("DropZonePanel", english);
}

namespace {

// Screen readers announce the drop zone as a button they can press, not as
// a filler around two labels.
class DropTargetAccessible : public QAccessibleWidget {
 public:
  explicit DropTargetAccessible(DropTargetView* view)
      : QAccessibleWidget(view, QAccessible::Button) {}
  QStringList actionNames() const override {
    return QAccessibleWidget::actionNames() << pressAction();
  }
  void doAction(const QString& name) override {
    if (name == pressAction()) {
      // Later, from the event loop: the chooser's own loop must not hold the
      // screen reader's call open until it closes.
      auto* view = static_cast<DropTargetView*>(widget());
      // The view is the timer's context object: if it is deleted before the event loop gets here,
      // the call is dropped and no dangling pointer is used.
      QTimer::singleShot(0, view, &DropTargetView::activate);
      return;
    }
    QAccessibleWidget::doAction(name);
  }
};

// Qt asks the installed factories with a class name and an object. The name compared is the full
// one, namespace included, and null for other classes lets Qt go on to its other factories.
QAccessibleInterface* dropTargetAccessible(const QString& className, QObject* object) {
  // Qt's accessibility cache takes ownership of what a factory makes.
  if (className == QLatin1String(DropTargetView::staticMetaObject.className())) {
    return new DropTargetAccessible(static_cast<DropTargetView*>(object));
  }
  return nullptr;
}

}  // namespace

DropTargetView::DropTargetView(Kind kind, std::function<void()> onTap,
                               std::function<void(const QStringList&, bool withShift)> onDrop,
                               QWidget* parent)
    : QWidget(parent), kind_(kind), onTap_(std::move(onTap)), onDrop_(std::move(onDrop)) {
  setAcceptDrops(true);
  setCursor(Qt::PointingHandCursor);
  // A control of its own for keyboards and screen readers, not a picture.
  setFocusPolicy(Qt::StrongFocus);
  // The factory list belongs to the whole process, while several views may be made; one
  // registration serves them all.
  static std::once_flag factory;
  std::call_once(factory, [] { QAccessible::installFactory(dropTargetAccessible); });
  auto* column = framedColumn(this, border_);
  icon_ = centredLabel();
  title_ = centredLabel();
  title_->setObjectName(QStringLiteral("dropZoneTitle"));
  hint_ = centredLabel();
  column->addWidget(icon_, 0, Qt::AlignHCenter);
  column->addSpacing(kIconGap);
  column->addWidget(title_);
  column->addSpacing(20);
  column->addWidget(hint_);
  column->addStretch(1);
  // Has to come last: refresh() writes to the border, icon and both labels, which hold no valid
  // pointer until the lines above have run.
  refresh();
}

// The message is shown and announced only by the error kind; an idle view stores it without
// displaying it.
void DropTargetView::setMessage(const QString& message) {
  message_ = message;
  refresh();
}

// A drag takes precedence over the kind: its look is written and the method returns early, leaving
// the accessible name and description as they were. When the drag ends, another refresh() must
// restore the normal look, including the hint hidden here.
void DropTargetView::refresh() {
  const auto& theme = tessel::AppTheme::current();
  const auto& colors = theme.colors;
  const qreal ratio = devicePixelRatioF();
  if (dragging_) {
    border_->setColor(primaryOnSurface());
    border_->setFill(tinted(primaryOnSurface()));
    icon_->setPixmap(drawIcon(IconKind::download, kIconSize, primaryOnSurface(), ratio));
    title_->setText(dropZoneText("Drop file here"));
    styleText(title_, theme.typography.titleMedium, primaryOnSurface());
    hint_->hide();
    return;
  }
  border_->setFill(Qt::transparent);
  // The focus ring: the border in the primary colour while the keyboard is here.
  const QColor idleBorder = hasFocus() ? primaryOnSurface() : colors.outline;
  if (kind_ == Kind::idle) {
    border_->setColor(idleBorder);
    icon_->setPixmap(drawIcon(IconKind::fileOutline, kIconSize, colors.outline, ratio));
    title_->setText(dropZoneText("Click to select or drag a file here"));
    styleText(title_, theme.typography.titleMedium, colors.outline);
    hint_->hide();
  } else {
    border_->setColor(colors.errorText);
    icon_->setPixmap(drawIcon(IconKind::errorOutline, kIconSize, colors.errorText, ratio));
    title_->setText(message_);
    styleText(title_, theme.typography.titleMedium, colors.errorText);
    hint_->setText(dropZoneText("Click to select another file"));
    styleText(hint_, theme.typography.bodyLarge, colors.outline);
    hint_->show();
  }
  // Read after the branches above, because the description is taken from the label text they have
  // just set. An error view is thus announced by its message, with the way out as its description.
  setAccessibleName(kind_ == Kind::idle ? dropZoneText("Open a PDF document") : message_);
  setAccessibleDescription(kind_ == Kind::idle ? title_->text() : hint_->text());
}

// An enter event left unaccepted means no drop is delivered here, so plain text dragged over the
// view changes nothing. The test is only for URLs of some kind; which of them are local files is
// sorted out at the drop.
void DropTargetView::dragEnterEvent(QDragEnterEvent* event) {
  if (!event->mimeData()->hasUrls()) return;
  event->acceptProposedAction();
  dragging_ = true;
  refresh();
}

void DropTargetView::dragLeaveEvent(QDragLeaveEvent* event) {
  dragging_ = false;
  refresh();
  QWidget::dragLeaveEvent(event);
}

// Qt sends no leave event when a drag ends in a drop, so the drag look has to be cleared here too.
// That happens before the callback, which may take over the screen. The path list can be empty,
// for instance when only web links were dropped; the callback has to cope with that.
void DropTargetView::dropEvent(QDropEvent* event) {
  dragging_ = false;
  refresh();
  const QStringList paths = localPathsOf(event->mimeData());
  event->acceptProposedAction();
  // Shift held at the drop: add long-term proof to the files instead.
  if (onDrop_) onDrop_(paths, event->modifiers().testFlag(Qt::ShiftModifier));
}

// Acts on release, and only inside the view, so a user who pressed by mistake can slide off before
// letting go.
void DropTargetView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) {
    onTap_();
  }
  QWidget::mouseReleaseEvent(event);
}

// Keys with a modifier held go to QWidget, which leaves them unaccepted for the parents to handle.
void DropTargetView::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
      event->modifiers() == Qt::NoModifier) {
    activate();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// refresh() picks the border colour from hasFocus(), so it must run on both gaining and losing the
// focus.
void DropTargetView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  refresh();
}

void DropTargetView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  refresh();
}

// Texts and colours are copied into the child widgets, so they would stay in the old language or
// theme if not written again.
void DropTargetView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) refresh();
  QWidget::changeEvent(event);
}

BusyView::BusyView(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
  auto* column = framedColumn(this, border_);
  ring_ = new ProgressRing;
  title_ = centredLabel();
  column->addWidget(ring_, 0, Qt::AlignHCenter);
  column->addSpacing(kIconGap);
  column->addWidget(title_);
  column->addStretch(1);
  refresh();
}

// Border, ring and text share one colour: the outline colour while loading, the primary one for
// both signing kinds.
void BusyView::refresh() {
  const auto& theme = tessel::AppTheme::current();
  const QColor color = kind_ == Kind::loading ? theme.colors.outline : primaryOnSurface();
  border_->setColor(color);
  ring_->setColor(color);
  styleText(title_, theme.typography.titleMedium, color);
  // There is no default case, so a compiler can warn when a new kind is left without a text.
  switch (kind_) {
    case Kind::loading:
      title_->setText(dropZoneText("Document is loading"));
      break;
    case Kind::signing:
      title_->setText(dropZoneText("Signing document..."));
      break;
    case Kind::batch:
      title_->setText(dropZoneText("Signing documents..."));
      break;
  }
}

void BusyView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) refresh();
  QWidget::changeEvent(event);
}

// Lets mouse input through to the document below and has no callbacks of its own. With zero
// margins the border runs along the overlay's edges, unlike the inset frame of the other views.
DropOverlay::DropOverlay(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  border_ = new DashedBorder;
  outer->addWidget(border_);
  auto* column = new QVBoxLayout(border_);
  column->setAlignment(Qt::AlignCenter);
  icon_ = centredLabel();
  title_ = centredLabel();
  column->addWidget(icon_, 0, Qt::AlignHCenter);
  column->addSpacing(kIconGap);
  column->addWidget(title_);
  refresh();
}

// The same look as a DropTargetView during a drag, but without a drag state: whoever owns the
// overlay shows and hides it.
void DropOverlay::refresh() {
  const auto& theme = tessel::AppTheme::current();
  border_->setColor(primaryOnSurface());
  border_->setFill(tinted(primaryOnSurface()));
  icon_->setPixmap(
      drawIcon(IconKind::download, kIconSize, primaryOnSurface(), devicePixelRatioF()));
  title_->setText(dropZoneText("Drop file here"));
  styleText(title_, theme.typography.titleMedium, primaryOnSurface());
}

void DropOverlay::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) refresh();
  QWidget::changeEvent(event);
}

}  // namespace velmora::direzezoz
