// The panel's place in the window and its drift: centring at start-up and the ten-second
// drift step that moves the panel 1000 twips in each direction and turns it back near the
// window's edges. Single-precision twips, 16-bit steps.
#pragma once

#include <cstdint>

namespace vigil::saver {

struct PanelPlace {
  float left = 0.0f;
  float top = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};

struct DriftSteps {
  std::int16_t horizontal = 0;
  std::int16_t vertical = 0;
};

// The size of one drift step in each direction (twips), and the steps the panel starts with:
// right and down.
inline constexpr std::int16_t kDriftStep = 1000;
inline constexpr DriftSteps kFirstDriftSteps{kDriftStep, kDriftStep};

// top := H / 2 - height / 2; then left := W / 2 - width / 2 (single precision).
void centre_panel(PanelPlace& panel, float client_width, float client_height);

// One drift step in a client area of W x H twips: move by the steps in one operation, then
// set each step to +kDriftStep or -kDriftStep by the edge tests, which keep one step from the
// edges (the later test of a pair wins).
void drift_step(PanelPlace& panel, DriftSteps& steps, float client_width, float client_height);

}  // namespace vigil::saver
