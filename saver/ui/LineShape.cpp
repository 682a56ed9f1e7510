// Lines of the panel: geometry from twips, painted as a one-pixel white line.
#include "LineShape.h"

#include <QPainter>

#include <algorithm>

#include "core/Twips.h"

namespace vigil::saver {

LineShape::LineShape(const LineSpec& spec, QWidget* parent) : QWidget(parent), spec_(spec) {
    setObjectName(QString::fromLatin1(spec.name));
    const TwipsScale s = TwipsScale::from_dpi(logicalDpiX());
    const int x1 = s.to_pixels(spec.x1), y1 = s.to_pixels(spec.y1);
    const int x2 = s.to_pixels(spec.x2), y2 = s.to_pixels(spec.y2);
    setGeometry(std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1) + 1, std::abs(y2 - y1) + 1);
}

void LineShape::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(QPen(Qt::white, 1, Qt::SolidLine));
    const TwipsScale s = TwipsScale::from_dpi(logicalDpiX());
    const QPoint origin = pos();
    p.drawLine(QPoint(s.to_pixels(spec_.x1), s.to_pixels(spec_.y1)) - origin,
               QPoint(s.to_pixels(spec_.x2), s.to_pixels(spec_.y2)) - origin);
}

}  // namespace vigil::saver
