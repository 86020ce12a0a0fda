#include "app/enter_activates_buttons.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

namespace velmora::direzezoz {
namespace {

class EnterActivatesButtons : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    // Only a bare Enter: Ctrl+Enter and the like are shortcuts of their own.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (button == nullptr || !button->hasFocus() || !button->isEnabled() || !button->isVisible()) {
      return false;
    }
    if (qobject_cast<QPushButton*>(button) == nullptr &&
        qobject_cast<QToolButton*>(button) == nullptr) {
      return false;  // a check box or a radio button is not pressed by Enter
    }
    if (qobject_cast<QDialog*>(button->window()) != nullptr) return false;
    // Held down, Enter presses once, as Space does.
    if (!key->isAutoRepeat()) button->click();
    return true;
  }
};

}  // namespace

void installEnterActivatesButtons(QWidget* window) {
  if (window == nullptr || qApp == nullptr) return;
  qApp->installEventFilter(new EnterActivatesButtons(window));
}

}  // namespace velmora::direzezoz
