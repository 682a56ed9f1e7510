// StatsPanel, the panel Picture1: everything Vigil shows, on a black ground that moves as one
// piece. It owns its controls (the frame Frame1, the lines, the banner Image1 and every
// label), its place in its container in twips and the drift steps. Geometry and rules live
// in core/; the panel only turns them into pixels. Its container (the saver window, or
// vigil-hack's view) owns the timers and says when to centre or drift, with its own client
// size. The panel takes no input: pointer and button events over it go to the container.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QLatin1String>
#include <QWidget>

#include <map>
#include <vector>

#include "vigil/saver/core/Drift.h"
#include "vigil/saver/core/Twips.h"
#include "vigil/saver/ui/LineShape.h"
#include "vigil/saver/ui/TwipsLabel.h"

namespace vigil::saver {

class StatsPanel : public QWidget {
 public:
  // Built at its designed place (120, 120 twips) in the container.
  explicit StatsPanel(QWidget* container);

  TwipsScale scale() const;

  // The model: place in the container (twips) and the drift steps.
  const PanelPlace& place() const { return place_; }
  const DriftSteps& steps() const { return steps_; }
  void set_steps(DriftSteps steps) { steps_ = steps; }

  // Centres the panel on a client area of the given size (twips) and moves it there.
  void centre_in(float client_width, float client_height);
  // One drift step within a client area of the given size, then the move.
  void drift_in(float client_width, float client_height);
  // Label2 := the date, then Label3 := the time: two steps, two reads of the clock.
  void write_date_and_time();

  // A label by its control name and index (-1 for a single label); nullptr if there is none.
  TwipsLabel* label_named(QLatin1String name, int index = -1) const;

  // Controls.
  QFrame* Frame1 = nullptr;
  LineShape* Line1 = nullptr;
  LineShape* Line2 = nullptr;
  LineShape* Line3 = nullptr;
  QLabel* Image1 = nullptr;
  TwipsLabel* Label2 = nullptr;
  TwipsLabel* Label3 = nullptr;
  TwipsLabel* Label50 = nullptr;
  TwipsLabel* lblMHzCurr = nullptr;
  TwipsLabel* Label66 = nullptr;
  TwipsLabel* Label25 = nullptr;
  TwipsLabel* Label26 = nullptr;
  TwipsLabel* Label27 = nullptr;
  TwipsLabel* Label40 = nullptr;
  std::map<int, TwipsLabel*> Label1;
  std::map<int, TwipsLabel*> lblSysMonitorLabel;
  std::map<int, TwipsLabel*> lblSysMonitor;

  // Every label, in the panel's order.
  const std::vector<TwipsLabel*>& labels() const { return all_labels_; }

 private:
  void build_controls();
  void move_to_place();

  PanelPlace place_;
  DriftSteps steps_;
  std::vector<TwipsLabel*> all_labels_;
};

}  // namespace vigil::saver
