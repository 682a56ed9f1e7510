// A label's box in twips and how an auto-sized label's box follows its text: a right-aligned
// one keeps its right edge, a centred one its centre, a left-aligned one its left edge.
#pragma once

namespace vigil::saver {

enum class Align { Left, Right, Centre };

struct LabelBox {
  float left = 0.0f;
  float top = 0.0f;
  float width = 0.0f;
  float height = 0.0f;

  float right() const { return left + width; }
  float centre() const { return left + width / 2.0f; }
};

// The box of an auto-sized label whose text now measures text_width x text_height twips.
LabelBox autosize_box(const LabelBox& box, Align align, float text_width, float text_height);

}  // namespace vigil::saver
