// One text label of the panel. It owns its box in twips (the model) and derives its pixel
// geometry from the screen's DPI. Auto-sized labels take the width of their text on one line
// in the real font and keep their right edge, centre or left edge; fixed labels keep their
// box, wrap at blanks and cut what does not fit. The text is always shown as plain text.
#pragma once

#include <QLabel>
#include <QString>

#include "vigil/saver/core/LabelBox.h"
#include "vigil/saver/core/PanelTable.h"
#include "vigil/saver/core/Twips.h"

namespace vigil::saver {

class TwipsLabel : public QLabel {
 public:
  TwipsLabel(const LabelDesign& design, QWidget* parent);

  // The label's text, shown literally; the one way to change it, as an auto-sized label's box
  // follows its text. QLabel's own setters of the text would skip that, so they are not
  // part of a TwipsLabel (a call through a QLabel pointer still reaches them).
  void set_text(const QString& text);
  void setText(const QString&) = delete;
  void setNum(int) = delete;
  void setNum(double) = delete;
  void clear() = delete;

  const LabelBox& box() const { return box_; }
  Align align() const { return align_; }
  bool auto_size() const { return auto_size_; }
  // The name as the window knows it: "Label50" or "Label1(3)".
  QString control_name() const;

  // Recomputes the box (auto-size) and the pixel geometry, e.g. after a DPI change.
  void relayout();

 private:
  TwipsScale scale() const;

  QString name_;
  int index_;
  LabelBox box_;
  Align align_;
  bool auto_size_;
};

}  // namespace vigil::saver
