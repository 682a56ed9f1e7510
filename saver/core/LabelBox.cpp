// Auto-size anchoring of a label's box.
#include "LabelBox.h"

namespace vigil::saver {

LabelBox autosize_box(const LabelBox& box, Align align, float text_width, float text_height) {
  LabelBox out = box;
  out.width = text_width;
  out.height = text_height;
  switch (align) {
    case Align::Left: break;
    // Both anchors are read from box, since out already has the new width: left 4095, width 690
    // and a 900-wide text give left 3885.
    case Align::Right: out.left = box.right() - text_width; break;
    case Align::Centre: out.left = box.centre() - text_width / 2.0f; break;
  }
  return out;
}

}  // namespace vigil::saver
