// Lines of the panel: geometry from twips, painted as a one-pixel white line.
#include "LineShape.h"

#include <QPainter>

#include <algorithm>

#include "vigil/saver/core/Twips.h"

namespace vigil::saver {

LineShape::LineShape(const LineDesign& design, QWidget* parent) : QWidget(parent), design_(design) {
  setObjectName(QString::fromLatin1(design.name));
  const TwipsScale s = TwipsScale::from_dpi(logicalDpiX());
  const int x1 = s.to_pixels(design.x1), y1 = s.to_pixels(design.y1);
  const int x2 = s.to_pixels(design.x2), y2 = s.to_pixels(design.y2);
  // Both end pixels belong to the line, hence the + 1: a vertical line from (10, 20) to (10, 50)
  // gets a 1x31 widget, not one of zero width.
  setGeometry(std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1) + 1, std::abs(y2 - y1) + 1);
}

void LineShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(QPen(Qt::white, 1, Qt::SolidLine));
  const TwipsScale s = TwipsScale::from_dpi(logicalDpiX());
  // The design's points are in the container's coordinates but the painter's are the widget's own,
  // so (10, 50) in a widget at (10, 20) becomes (0, 30).
  const QPoint origin = pos();
  p.drawLine(QPoint(s.to_pixels(design_.x1), s.to_pixels(design_.y1)) - origin,
             QPoint(s.to_pixels(design_.x2), s.to_pixels(design_.y2)) - origin);
}

}  // namespace vigil::saver
