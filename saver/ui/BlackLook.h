// The look that every window of Vigil's shares and the panel inherits: a black background
// with a given foreground, and the window font ("Verdana", 8.25 points, regular) that every
// control naming no font of its own takes.
#pragma once

#include <QColor>

class QWidget;

namespace vigil::saver {

// Black background (filled), `foreground` as the text colour.
void paint_black(QWidget* widget, const QColor& foreground);

// The window font on `widget`, inherited by its children.
void set_window_font(QWidget* widget);

}  // namespace vigil::saver
