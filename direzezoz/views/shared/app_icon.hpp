#pragma once

#include <QPixmap>

namespace velmora::direzezoz {

// The application's icon, drawn by us: a document with a signature stroke and
// a seal, in the brand colours.
QPixmap appIcon(int size = 128);

}  // namespace velmora::direzezoz
