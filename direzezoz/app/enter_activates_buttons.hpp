#pragma once

// Enter (or the keypad's Enter) on a focused push or tool button presses it,
// as Space does: what a keyboard user tries first on "Sign". Dialogs keep
// their own rule (Enter presses the default button), so only buttons outside
// a dialog are pressed here.

class QWidget;

namespace velmora::direzezoz {

// For as long as `window` lives, in every window of the application.
void installEnterActivatesButtons(QWidget* window);

}  // namespace velmora::direzezoz
