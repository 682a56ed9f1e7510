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
    if (0.0f > panel.left - 1000.0f) steps.horizontal = 1000;
    if (panel.left + (panel.width + 1000.0f) > client_width + 0.0f) steps.horizontal = -1000;
    if (0.0f > panel.top - 1000.0f) steps.vertical = 1000;
    if (panel.top + (panel.height + 1000.0f) > client_height + 0.0f) steps.vertical = -1000;
}

}  // namespace vigil::saver
