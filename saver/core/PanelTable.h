// The designed contents of the saver window and its panel: sizes and places of the window,
// panel, frame, banner and lines, and every label with its text, box, alignment, auto-size,
// font, transparency and tool tip. Plain data in twips; the window builds itself from it.
#pragma once

#include <span>

#include "LabelBox.h"

namespace vigil::saver {

struct LabelDesign {
  const char* name;  // the label's name, or its control array's name
  int index;         // the index within the control array; -1 for a single label
  const char* text;  // designed text
  LabelBox box;      // left, top, width, height within the frame
  Align align;
  bool auto_size;
  float font_points;  // 0: the window's font
  bool bold;
  bool transparent;
  const char* tool_tip;  // "" for none
};

struct LineDesign {
  const char* name;
  float x1, y1, x2, y2;
};

struct DesignedPlace {
  float left, top, width, height;
};

inline constexpr float kDesignedClientWidth = 5880.0f;
inline constexpr float kDesignedClientHeight = 6540.0f;
inline constexpr DesignedPlace kPicture1Place{120.0f, 120.0f, 5655.0f, 6135.0f};
inline constexpr DesignedPlace kFrame1Place{0.0f, 0.0f, 5655.0f, 6135.0f};
inline constexpr float kImage1Left = 600.0f;
inline constexpr float kImage1Top = 120.0f;
inline constexpr const char* kWindowFontFamily = "Verdana";
inline constexpr float kWindowFontPoints = 8.25f;

inline constexpr int kTimer2Interval = 1000;   // the tick
inline constexpr int kTimer1Interval = 10000;  // the drift

std::span<const LabelDesign> panel_labels();
std::span<const LineDesign> panel_lines();

}  // namespace vigil::saver
