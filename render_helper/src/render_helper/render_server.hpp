#pragma once

// The render helper's side of the socket: it says hello with the layers of
// confinement it is under, opens the mapped document when asked, and draws
// the pages asked for, one at a time, until the window closes the socket.

#include "render_helper/render_protocol.hpp"

#include <QByteArray>

namespace velmora::render {

// Serves `channel` until the window goes; the exit status for main().
int serve(int channel, const QByteArray& document, const SandboxLayers& sandbox);

}  // namespace velmora::render
