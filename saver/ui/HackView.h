// HackView: what vigil-hack shows: the panel (StatsPanel, the saver's own) on black, centred
// in the view and drifting within it every ten seconds, its date and time rewritten and its
// figures asked for every second through the stats link, as in the saver window. The panel
// is centred again whenever the view's size changes. In a window smaller than the panel (a
// settings dialog's preview) the panel is shown scaled down (panel_scale(), core/PanelScale):
// the view then lays it out in the window's size divided by the scale, and whoever copies the
// view into the window scales the picture by it. It owns the panel, the two timers and
// the stats link it is given to hold. It takes no input and never touches the pointer.
// changed() tells whoever copies the view elsewhere that its picture may differ now.
#pragma once

#include <QTimer>
#include <QWidget>

#include <memory>

#include "vigil/saver/ui/StatsLink.h"
#include "vigil/saver/ui/StatsPanel.h"

namespace vigil::saver {

class HackView : public QWidget {
  Q_OBJECT
 public:
  explicit HackView(QWidget* parent = nullptr);
  ~HackView() override;

  // The stats link whose hooks run at start, at every tick and at stop; held for the
  // view's life. nullptr: none.
  void hold_stats_link(std::unique_ptr<StatsLink> link);

  // Binds the link, centres the panel, writes the date and time and starts the timers.
  void start();
  // Stops the timers and closes the link.
  void stop();
  // Takes the size of the window it is copied into (pixels), the panel's scale for it and the
  // size that gives, and centres the panel; for a view that is never shown, which Qt sends no
  // resize events.
  void fit(QSize window);
  // The scale at which the view's picture goes into the window: 1, or below 1 in a window
  // smaller than the panel.
  double panel_scale() const { return scale_; }
  // Tells changed() from outside (the stats link wrote figures).
  void mark_changed() { emit changed(); }

  StatsPanel* panel() const { return panel_; }
  QTimer* tick_timer() const { return tick_; }
  QTimer* drift_timer() const { return drift_; }

 signals:
  void changed();

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void tick();
  void drift();
  void centre();

  StatsLink no_link_;
  std::unique_ptr<StatsLink> link_;
  StatsPanel* panel_ = nullptr;
  QTimer* tick_ = nullptr;
  QTimer* drift_ = nullptr;
  double scale_ = 1.0;
  bool started_ = false;
};

}  // namespace vigil::saver
