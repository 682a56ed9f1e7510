// The panel's controls from the designed table, its place in pixels, the date and the time.
#include "StatsPanel.h"

#include <QDate>
#include <QGuiApplication>
#include <QLocale>
#include <QPixmap>
#include <QTime>

#include <string_view>

#include "vigil/saver/core/ClockFormat.h"
#include "vigil/saver/core/PanelTable.h"
#include "vigil/saver/core/Step.h"
#include "vigil/saver/ui/BlackLook.h"

namespace vigil::saver {

namespace {

QRect pixel_rect(const TwipsScale& s, float left, float top, float width, float height) {
  const int l = s.to_pixels(left), t = s.to_pixels(top);
  return QRect(l, t, s.to_pixels(static_cast<double>(left) + width) - l,
               s.to_pixels(static_cast<double>(top) + height) - t);
}

// The members that name a label of the designed table, by the label's name: a single label,
// or a control array indexed by the label's index.
struct SingleLabel {
  std::string_view name;
  TwipsLabel* StatsPanel::*member;
};
constexpr SingleLabel kSingleLabels[] = {
    {"Label2", &StatsPanel::Label2},   {"Label3", &StatsPanel::Label3},
    {"Label50", &StatsPanel::Label50}, {"lblMHzCurr", &StatsPanel::lblMHzCurr},
    {"Label66", &StatsPanel::Label66}, {"Label25", &StatsPanel::Label25},
    {"Label26", &StatsPanel::Label26}, {"Label27", &StatsPanel::Label27},
    {"Label40", &StatsPanel::Label40},
};
struct LabelArray {
  std::string_view name;
  std::map<int, TwipsLabel*> StatsPanel::*member;
};
constexpr LabelArray kLabelArrays[] = {
    {"Label1", &StatsPanel::Label1},
    {"lblSysMonitorLabel", &StatsPanel::lblSysMonitorLabel},
    {"lblSysMonitor", &StatsPanel::lblSysMonitor},
};

}  // namespace

StatsPanel::StatsPanel(QWidget* container) : QWidget(container) {
  setObjectName(QStringLiteral("Picture1"));
  // The panel's foreground is the system's window-text colour, not the window's white.
  paint_black(this, QGuiApplication::palette().color(QPalette::WindowText));
  // The panel and everything on it have no input of their own: pointer and button events
  // over them go to the container (a transparent widget hides its whole subtree from the
  // mouse).
  setAttribute(Qt::WA_TransparentForMouseEvents);
  place_ = PanelPlace{kPicture1Place.left, kPicture1Place.top, kPicture1Place.width,
                      kPicture1Place.height};
  setGeometry(pixel_rect(scale(), place_.left, place_.top, place_.width, place_.height));
  build_controls();
}

TwipsScale StatsPanel::scale() const { return TwipsScale::from_dpi(logicalDpiX()); }

void StatsPanel::build_controls() {
  const TwipsScale s = scale();

  Frame1 = new QFrame(this);
  Frame1->setObjectName(QStringLiteral("Frame1"));
  paint_black(Frame1, Qt::white);
  Frame1->setFrameStyle(QFrame::Box | QFrame::Plain);
  Frame1->setLineWidth(1);
  Frame1->setGeometry(
      pixel_rect(s, kFrame1Place.left, kFrame1Place.top, kFrame1Place.width, kFrame1Place.height));

  std::vector<LineShape*> lines;
  for (const LineDesign& design : panel_lines()) lines.push_back(new LineShape(design, Frame1));
  Line1 = lines.at(0);
  Line2 = lines.at(1);
  Line3 = lines.at(2);

  Image1 = new QLabel(Frame1);
  Image1->setObjectName(QStringLiteral("Image1"));
  const QPixmap banner(QStringLiteral(":/vigil/banner.jpg"));
  Image1->setPixmap(banner);
  Image1->setScaledContents(false);
  Image1->setGeometry(s.to_pixels(kImage1Left), s.to_pixels(kImage1Top), banner.width(),
                      banner.height());

  for (const LabelDesign& design : panel_labels()) {
    auto* label = new TwipsLabel(design, Frame1);
    all_labels_.push_back(label);
    const std::string_view name = design.name;
    for (const SingleLabel& single : kSingleLabels) {
      if (name == single.name) this->*single.member = label;
    }
    for (const LabelArray& array : kLabelArrays) {
      if (name == array.name) (this->*array.member)[design.index] = label;
    }
  }
  // The lines are drawn over the labels: some labels' black boxes reach across a line.
  for (LineShape* line : lines) line->raise();
}

TwipsLabel* StatsPanel::label_named(QLatin1String name, int index) const {
  const QString wanted = index < 0 ? QString(name) : QStringLiteral("%1(%2)").arg(name).arg(index);
  for (TwipsLabel* label : all_labels_) {
    if (label->control_name() == wanted) return label;
  }
  return nullptr;
}

void StatsPanel::move_to_place() {
  const TwipsScale s = scale();
  move(s.to_pixels(place_.left), s.to_pixels(place_.top));
}

void StatsPanel::centre_in(float client_width, float client_height) {
  centre_panel(place_, client_width, client_height);
  move_to_place();
}

void StatsPanel::drift_in(float client_width, float client_height) {
  drift_step(place_, steps_, client_width, client_height);
  move_to_place();
}

void StatsPanel::write_date_and_time() {
  // Two separate reads of the clock, the date first.
  run_step([&] { Label2->set_text(format_date(QDate::currentDate(), QLocale())); });
  run_step([&] { Label3->set_text(format_time(QTime::currentTime())); });
}

}  // namespace vigil::saver
