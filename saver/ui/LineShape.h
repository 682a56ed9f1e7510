// One straight line of the panel: white, one pixel wide, solid, from (x1, y1) to (x2, y2) in
// twips within its container. Paints only.
#pragma once

#include <QWidget>

#include "core/PanelTable.h"

namespace vigil::saver {

class LineShape : public QWidget {
public:
    LineShape(const LineSpec& spec, QWidget* parent);
    const LineSpec& spec() const { return spec_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    LineSpec spec_;
};

}  // namespace vigil::saver
