// Palettes and the window font of the black windows.
#include "BlackLook.h"

#include <QFont>
#include <QPalette>
#include <QWidget>

#include "vigil/saver/core/PanelTable.h"

namespace vigil::saver {

// Both helpers change only the given widget's look; this one starts from its current palette, so
// roles other than Window and WindowText keep their colours.
void paint_black(QWidget* widget, const QColor& foreground) {
  QPalette p = widget->palette();
  p.setColor(QPalette::Window, Qt::black);
  p.setColor(QPalette::WindowText, foreground);
  widget->setPalette(p);
  // Without this, a child widget would not paint the black itself.
  widget->setAutoFillBackground(true);
}

void set_window_font(QWidget* widget) {
  QFont f(QString::fromLatin1(kWindowFontFamily));
  f.setPointSizeF(kWindowFontPoints);
  f.setWeight(QFont::Normal);
  widget->setFont(f);
}

}  // namespace vigil::saver
