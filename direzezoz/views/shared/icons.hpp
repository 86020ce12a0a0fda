#pragma once

// The few symbols the workspace shows, drawn as vectors in any colour and
// size: an outlined file, a download arrow, an error outline, a verified
// seal and an outlined gear.

#include <QColor>
#include <QPixmap>

namespace velmora::direzezoz {

enum class IconKind { fileOutline, download, errorOutline, verified, settingsOutline };

QPixmap drawIcon(IconKind kind, int size, const QColor& color, qreal devicePixelRatio = 1.0);

}  // namespace velmora::direzezoz
