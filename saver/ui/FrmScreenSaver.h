// FrmScreenSaver, the saver window: one run of the saver from Load to Unload. It stands on the
// primary screen and owns its controls (the panel Picture1 with everything on it, and the two
// timers), the black covers of the other screens, the pointer's display counter and the last
// pointer position. Geometry and rules live in core/; this class sequences them, paints
// through its child widgets and turns Qt input, its own and its covers', into the window's
// events. It owns the stats link only when given one to hold (hold_stats_link); a link set
// with set_stats_link is not owned.
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "vigil/saver/core/CursorCounter.h"
#include "vigil/saver/core/Drift.h"
#include "vigil/saver/core/PointerRule.h"
#include "vigil/saver/core/Twips.h"
#include "vigil/saver/ui/StatsLink.h"
#include "vigil/saver/ui/StatsPanel.h"

namespace vigil::saver {

class ScreenCovers;
class InputGrab;

class FrmScreenSaver : public QWidget {
  Q_OBJECT
 public:
  // command_line: the text after the program's name (see command_line_text).
  explicit FrmScreenSaver(QString command_line, QWidget* parent = nullptr);
  ~FrmScreenSaver() override;

  // The last step of Unload; by default it ends the process at once with status 0.
  void set_end_program(std::function<void()> end_program) { end_program_ = std::move(end_program); }
  // The stats link whose hooks run in the sequences; not owned; nullptr for none.
  void set_stats_link(StatsLink* link) { stats_link_ = link ? link : &no_link_; }
  // Makes the window hold this stats link (the program's socket link) and use it; it lives
  // as long as the window.
  void hold_stats_link(std::unique_ptr<StatsLink> link) {
    held_link_ = std::move(link);
    set_stats_link(held_link_.get());
  }

  // The window's event handlers.
  //
  // Load and the tick are re-entrant: between their steps they let Qt's waiting events run
  // (run_waiting_events: four times inside Load and once at its end, once in the tick before
  // the link's send). So any handler may run inside them: a tick or a drift step, the user's
  // input or a signal (an unload), the window manager's close and, through the stats link's
  // PumpNotifier, the socket's events (SocketLink's DataArrival, which writes the labels, and
  // Error). A sequence stops there once the program has been ended inside it; otherwise it
  // goes on with its next step, on the state that handler left.
  void Load();
  void Timer2_Timer();  // the tick
  void Timer1_Timer();  // the drift step
  void KeyDown(int key_code, int shift);
  void MouseDown(int button, int shift, float x, float y);
  void MouseMove(int button, int shift, float x, float y);
  void QueryUnload();
  void Unload();

  // Unloads the window: QueryUnload, then Unload. Also used for unloads from outside.
  void unload_window();
  // Unloads the window when one of these signals arrives (through a SignalBridge it owns).
  void unload_on_signals(std::initializer_list<int> signal_numbers);

  // ShowCursor on the platform's counter; the pointer is blank over the window while the
  // counter is below 0.
  int ShowCursor(bool show);

  // The model, for the tests and the snapshot.
  TwipsScale scale() const;
  float ScaleWidth() const;   // client width, twips
  float ScaleHeight() const;  // client height, twips
  const PanelPlace& panel_place() const { return Picture1->place(); }
  const DriftSteps& drift_steps() const { return Picture1->steps(); }
  const PointerTracker& pointer() const { return pointer_; }
  const CursorCounter& cursor_counter() const { return cursor_; }
  bool ending() const { return ending_; }
  // The keyboard and pointer grab, taken while the window is shown.
  InputGrab* input_grab() const { return input_grab_; }

  // Controls.
  QTimer* Timer2 = nullptr;
  QTimer* Timer1 = nullptr;
  StatsPanel* Picture1 = nullptr;

  // The saver's windows: this one first, then the covers of the other screens.
  std::vector<QWidget*> windows() const;

 protected:
  bool event(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  // A cover's input is the window's own.
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  // Runs Qt's waiting events (QCoreApplication::processEvents) and with them any of the
  // window's handlers; false once the program has been ended inside one of them.
  bool run_waiting_events();
  void end_program();
  // Window state := maximised: full screen, which for a window without border covers the
  // whole screen (also where no window manager honours the state).
  void maximise();
  // Takes the primary screen when another screen becomes primary, and centres the panel on it.
  void follow_primary_screen();
  void apply_cursor(QWidget* w) const;
  QPointF to_twips(const QPointF& pixels) const;

  QString command_line_;
  StatsLink no_link_;
  StatsLink* stats_link_ = &no_link_;
  std::unique_ptr<StatsLink> held_link_;
  std::function<void()> end_program_;
  CursorCounter cursor_;
  PointerTracker pointer_;
  ScreenCovers* covers_ = nullptr;
  bool ending_ = false;
  bool ended_ = false;
  InputGrab* input_grab_ = nullptr;
};

}  // namespace vigil::saver
