// One straight line of the panel: white, one pixel wide, solid, from (x1, y1) to (x2, y2) in
// twips within its container. Paints only.
#pragma once

#include <QWidget>

#include "vigil/saver/core/PanelTable.h"

namespace vigil::saver {

class LineShape : public QWidget {
 public:
  LineShape(const LineDesign& design, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  LineDesign design_;
};

}  // namespace vigil::saver
