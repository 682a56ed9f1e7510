// Text labels in twips: alignment, auto-size anchoring, wrapping and plain text.
#include "TwipsLabel.h"

#include <QFontMetricsF>

#include <cmath>

namespace vigil::saver {

// Turns a label design into a styled QLabel whose pixel geometry comes from box_, kept in twips.
// The constructor and set_text both end in relayout, which for auto-size labels first measures the
// current text and font and rewrites box_, so both must be set before it runs.
TwipsLabel::TwipsLabel(const LabelDesign& design, QWidget* parent)
    : QLabel(parent),
      name_(QString::fromLatin1(design.name)),
      index_(design.index),
      box_(design.box),
      align_(design.align),
      auto_size_(design.auto_size) {
  setObjectName(control_name());
  setTextFormat(Qt::PlainText);
  Qt::Alignment h = align_ == Align::Left    ? Qt::AlignLeft
                    : align_ == Align::Right ? Qt::AlignRight
                                             : Qt::AlignHCenter;
  setAlignment(h | Qt::AlignTop);
  setWordWrap(!auto_size_);
  setMargin(0);
  setIndent(0);
  if (design.font_points > 0) {
    QFont f = font();
    f.setFamily(QString::fromLatin1(kWindowFontFamily));
    f.setPointSizeF(design.font_points);
    f.setBold(design.bold);
    setFont(f);
  }
  // White text; a black background unless the label is transparent.
  QPalette p = palette();
  p.setColor(QPalette::WindowText, Qt::white);
  p.setColor(QPalette::Window, Qt::black);
  setPalette(p);
  setAutoFillBackground(!design.transparent);
  if (design.tool_tip[0] != '\0') setToolTip(QString::fromLatin1(design.tool_tip));
  QLabel::setText(QString::fromLatin1(design.text));
  relayout();
}

QString TwipsLabel::control_name() const {
  // A negative index gives the bare name; Label1 with index 3 gives Label1(3), the form
  // StatsPanel::label_named compares against.
  return index_ < 0 ? name_ : QStringLiteral("%1(%2)").arg(name_).arg(index_);
}

void TwipsLabel::set_text(const QString& text) {
  QLabel::setText(text);
  relayout();
}

TwipsScale TwipsLabel::scale() const { return TwipsScale::from_dpi(logicalDpiX()); }

void TwipsLabel::relayout() {
  const TwipsScale s = scale();
  if (auto_size_) {
    const QFontMetricsF fm(font(), this);
    // Whole pixels, so the text is never clipped by a fraction of a pixel.
    const double w_px = std::ceil(fm.horizontalAdvance(text()));
    const double h_px = std::ceil(fm.height());
    // The result replaces box_, so each text change starts from the box the previous text left,
    // not from the design.
    box_ = autosize_box(box_, align_, s.to_twips(w_px), s.to_twips(h_px));
  }
  const int left = s.to_pixels(box_.left);
  const int top = s.to_pixels(box_.top);
  // Right and bottom are converted as edges, not as sizes, so boxes that meet in twips also meet
  // in pixels.
  const int right = s.to_pixels(static_cast<double>(box_.left) + box_.width);
  const int bottom = s.to_pixels(static_cast<double>(box_.top) + box_.height);
  setGeometry(left, top, right - left, bottom - top);
}

}  // namespace vigil::saver
