// PanelScale: how large vigil-hack shows the panel in a window. A window at least as wide and
// as high as the panel shows it at its own size; a smaller one (a settings dialog's preview)
// shows the whole panel scaled down, keeping its proportions, with room for one drift step on
// each side so that the drift never takes a part of it out of the window. All sizes in twips.
#pragma once

namespace vigil::saver {

// 1 when the client area holds the panel, else the scale (below 1) at which the panel and one
// drift step on each side fit into it. A client area without room (0 wide or high) gives the
// scale of a one-twip area, so that the scale is never 0.
double panel_scale(float panel_width, float panel_height, float client_width, float client_height);

}  // namespace vigil::saver
