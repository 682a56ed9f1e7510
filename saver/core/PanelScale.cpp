// The panel's scale in a small window: the smaller of the two ratios, with the drift's room.
#include "PanelScale.h"

#include <algorithm>

#include "vigil/saver/core/Drift.h"

namespace vigil::saver {

double panel_scale(float panel_width, float panel_height, float client_width, float client_height) {
  if (client_width >= panel_width && client_height >= panel_height) return 1.0;
  constexpr double kRoom = 2.0 * kDriftStep;
  const double across = std::max(1.0, static_cast<double>(client_width)) / (panel_width + kRoom);
  const double down = std::max(1.0, static_cast<double>(client_height)) / (panel_height + kRoom);
  return std::min({across, down, 1.0});
}

}  // namespace vigil::saver
