// The hack's view: the panel's tick and drift without any of the saver window's desktop rules.
#include "HackView.h"

#include "vigil/saver/core/PanelScale.h"
#include "vigil/saver/core/PanelTable.h"
#include "vigil/saver/core/Step.h"
#include "vigil/saver/ui/BlackLook.h"

namespace vigil::saver {

HackView::HackView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("HackView"));
  paint_black(this, Qt::white);
  set_window_font(this);
  setWindowTitle(QStringLiteral("Vigil"));
  panel_ = new StatsPanel(this);
  tick_ = new QTimer(this);
  tick_->setInterval(kTimer2Interval);
  connect(tick_, &QTimer::timeout, this, &HackView::tick);
  drift_ = new QTimer(this);
  drift_->setInterval(kTimer1Interval);
  connect(drift_, &QTimer::timeout, this, &HackView::drift);
}

HackView::~HackView() = default;

void HackView::hold_stats_link(std::unique_ptr<StatsLink> link) { link_ = std::move(link); }

// With no link held, the hook goes to the do-nothing no_link_, so the sequence needs no null
// checks. The date and time are written here because the timers first fire only after a full
// interval.
void HackView::start() {
  StatsLink& link = link_ ? *link_ : no_link_;
  run_step([&] { link.on_load(); });
  centre();
  panel_->write_date_and_time();
  panel_->set_steps(kFirstDriftSteps);
  started_ = true;
  tick_->start();
  drift_->start();
  emit changed();
}

// The timers stop first, so no new tick follows the closing hooks. Each hook is its own step, so a
// failure in the first doesn't skip the second.
void HackView::stop() {
  tick_->stop();
  drift_->stop();
  started_ = false;
  StatsLink& link = link_ ? *link_ : no_link_;
  run_step([&] { link.on_query_unload(); });
  run_step([&] { link.on_unload(); });
}

void HackView::tick() {
  panel_->write_date_and_time();
  StatsLink& link = link_ ? *link_ : no_link_;
  run_step([&] { link.on_tick(); });
  emit changed();
}

void HackView::drift() {
  const TwipsScale s = panel_->scale();
  run_step([&] { panel_->drift_in(s.to_twips(width()), s.to_twips(height())); });
  emit changed();
}

void HackView::centre() {
  const TwipsScale s = panel_->scale();
  panel_->centre_in(s.to_twips(width()), s.to_twips(height()));
}

// Below scale 1 the view is laid out larger than the window: at scale 0.5, a 320x240 window gives
// a 640x480 view. Each side stays at least one pixel.
void HackView::fit(QSize window) {
  const TwipsScale s = panel_->scale();
  const PanelPlace& place = panel_->place();
  const double scale = vigil::saver::panel_scale(
      place.width, place.height, s.to_twips(window.width()), s.to_twips(window.height()));
  const QSize size(qMax(1, qRound(window.width() / scale)),
                   qMax(1, qRound(window.height() / scale)));
  // An unchanged fit must return here, or repeated calls would pull the drifting panel back to the
  // centre.
  if (size == this->size() && scale == scale_) return;
  // Stored before resize(), which can run resizeEvent() at once on a visible view; changed()
  // listeners then read the new scale.
  scale_ = scale;
  resize(size);
  if (!started_) return;
  centre();
  emit changed();
}

void HackView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // Before start() there is nothing to recentre, as start() centres the panel itself.
  if (!started_) return;
  // A new size: the panel's old place may lie outside it, or far from its middle.
  centre();
  emit changed();
}

}  // namespace vigil::saver
