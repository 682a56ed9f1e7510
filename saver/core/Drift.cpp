// Centring and drift of the panel, in the order and precision the saver's design gives.
#include "Drift.h"

namespace vigil::saver {

void centre_panel(PanelPlace& panel, float client_width, float client_height) {
  panel.top = client_height / 2.0f - panel.height / 2.0f;
  panel.left = client_width / 2.0f - panel.width / 2.0f;
}

void drift_step(PanelPlace& panel, DriftSteps& steps, float client_width, float client_height) {
  // The move: left and top together; the size stays.
  panel.left = panel.left + static_cast<float>(steps.horizontal);
  panel.top = panel.top + static_cast<float>(steps.vertical);

  // The edge tests read the place after the move and take effect at the next step.
  constexpr float kStep = kDriftStep;
  if (0.0f > panel.left - kStep) steps.horizontal = kDriftStep;
  if (panel.left + (panel.width + kStep) > client_width + 0.0f) steps.horizontal = -kDriftStep;
  if (0.0f > panel.top - kStep) steps.vertical = kDriftStep;
  if (panel.top + (panel.height + kStep) > client_height + 0.0f) steps.vertical = -kDriftStep;
}

}  // namespace vigil::saver
