// What changed on an output's picture: a patch freshly painted for one area is compared with
// the picture as it stands, row by row; the rows that differ are grouped into bands of
// neighbouring rows, each band narrowed to the columns that differ. The saver damages only
// these rectangles (the labels rewritten each second, the panel's old and new place on a
// drift), so the compositor copies and repaints nothing else.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <vector>

namespace vigil::saver::wayland {

// `picture` and `patch`: 32 bits a pixel; the patch lies at `at` in the picture (the part
// outside it is not looked at). Rectangles in the picture's pixels, top to bottom; empty when
// nothing differs.
std::vector<QRect> changed_bands(const QImage& picture, const QImage& patch, QPoint at);

// Copies the patch's pixels inside `rect` (picture coordinates) into the picture.
void copy_patch(QImage& picture, const QImage& patch, QPoint at, const QRect& rect);

}  // namespace vigil::saver::wayland
