// The saver window's sequences (Load, tick, drift, dismissal, shutdown) and its Qt edge, its
// covers' input included.
#include "FrmScreenSaver.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

#include "vigil/saver/core/CommandLine.h"
#include "vigil/saver/core/PanelTable.h"
#include "vigil/saver/core/Step.h"
#include "vigil/saver/ui/BlackLook.h"
#include "vigil/saver/ui/SignalBridge.h"
#include "vigil/saver/x11/InputGrab.h"
#include "vigil/saver/x11/NativeWindow.h"
#include "vigil/saver/x11/ScreenCovers.h"

namespace vigil::saver {

namespace {

// The event's position on the window that received it (this one or a cover), with its
// fraction kept. Above a scale of 1 a device pixel is a fraction of a logical pixel, and Qt
// rounds a widget's position() (and the global one) to whole logical pixels, 15 twips at 96
// logical DPI; the position on the top-level window (scenePosition) keeps the fraction.
QPointF exact_position(const QMouseEvent* e) { return e->scenePosition(); }

}  // namespace

FrmScreenSaver::FrmScreenSaver(QString command_line, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      command_line_(std::move(command_line)),
      end_program_([] {
        std::fflush(nullptr);
        std::_Exit(EXIT_SUCCESS);
      }) {
  setObjectName(QStringLiteral("FrmScreenSaver"));
  paint_black(this, Qt::white);
  set_window_font(this);
  setWindowIcon(QIcon(QStringLiteral(":/vigil/icon.png")));
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);

  // The designed client area, opening centred on the screen.
  const TwipsScale s = scale();
  resize(s.to_pixels(kDesignedClientWidth), s.to_pixels(kDesignedClientHeight));
  if (QScreen* screen = this->screen()) move(screen->geometry().center() - rect().center());

  Picture1 = new StatsPanel(this);
  mark_skip_taskbar(this);
  // The other screens get black covers; the panel stays on this window, on the primary.
  covers_ = new ScreenCovers(this, [this](QWidget* cover) {
    cover->installEventFilter(this);
    apply_cursor(cover);
  });
  covers_->sync();
  connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this,
          &FrmScreenSaver::follow_primary_screen);
  // Input reaches the saver whichever window has the focus.
  input_grab_ = new InputGrab(this);

  // Both timers run from the window's creation.
  Timer2 = new QTimer(this);
  Timer2->setObjectName(QStringLiteral("Timer2"));
  connect(Timer2, &QTimer::timeout, this, &FrmScreenSaver::Timer2_Timer);
  Timer2->start(kTimer2Interval);
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  connect(Timer1, &QTimer::timeout, this, &FrmScreenSaver::Timer1_Timer);
  Timer1->start(kTimer1Interval);
}

FrmScreenSaver::~FrmScreenSaver() = default;

TwipsScale FrmScreenSaver::scale() const { return TwipsScale::from_dpi(logicalDpiX()); }
float FrmScreenSaver::ScaleWidth() const { return scale().to_twips(width()); }
float FrmScreenSaver::ScaleHeight() const { return scale().to_twips(height()); }

bool FrmScreenSaver::run_waiting_events() {
  QCoreApplication::processEvents();
  return !ended_;
}

void FrmScreenSaver::end_program() {
  ended_ = true;
  end_program_();
}

int FrmScreenSaver::ShowCursor(bool show) {
  const int count = cursor_.ShowCursor(show);
  for (QWidget* w : windows()) apply_cursor(w);
  return count;
}

void FrmScreenSaver::apply_cursor(QWidget* w) const {
  if (cursor_.hidden())
    w->setCursor(Qt::BlankCursor);
  else
    w->unsetCursor();
}

std::vector<QWidget*> FrmScreenSaver::windows() const {
  std::vector<QWidget*> all{const_cast<FrmScreenSaver*>(this)};
  for (QWidget* cover : covers_->windows()) all.push_back(cover);
  return all;
}

void FrmScreenSaver::maximise() {
  QScreen* screen = this->screen();
  if (!screen) throw StepFailed("no screen");
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowFullScreen);
  // Without a window manager nobody carries out the state: cover the screen ourselves.
  if (geometry() != screen->geometry()) setGeometry(screen->geometry());
}

void FrmScreenSaver::follow_primary_screen() {
  QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary || ending_) return;
  if (screen() != primary) {
    setScreen(primary);
    if (isVisible()) {
      run_step([&] { maximise(); });
      // The panel's old place may lie outside a smaller screen.
      run_step([&] { Picture1->centre_in(ScaleWidth(), ScaleHeight()); });
    }
  }
  covers_->sync();
}

void FrmScreenSaver::Load() {
  // A preview request ends the program before anything else.
  if (is_preview_request(command_line_.toStdString())) {
    end_program();
    return;
  }
  // The stats link: close the socket, set it to datagrams, bind it.
  run_step([&] { stats_link_->on_load(); });
  if (!run_waiting_events()) return;
  // Height, then width, from the screen's.
  run_step([&] {
    QScreen* screen = this->screen();
    if (!screen) throw StepFailed("no screen");
    resize(width(), screen->geometry().height());
    resize(screen->geometry().width(), height());
  });
  if (!run_waiting_events()) return;
  run_step([&] { maximise(); });
  if (!run_waiting_events()) return;
  // The panel centred on the window's size as it is now.
  run_step([&] { Picture1->centre_in(ScaleWidth(), ScaleHeight()); });
  Picture1->write_date_and_time();
  if (!run_waiting_events()) return;
  Picture1->set_steps(kFirstDriftSteps);
  run_step([&] { ShowCursor(false); });
  run_waiting_events();
}

void FrmScreenSaver::Timer2_Timer() {
  if (ending_) return;
  // Every window of the saver, each as a step of its own.
  run_step([&] { maximise(); });
  for (QWidget* cover : covers_->windows()) run_step([&] { covers_->maximise(cover); });
  for (QWidget* w : windows()) run_step([&] { set_window_pos_topmost(w); });
  Picture1->write_date_and_time();
  if (!run_waiting_events()) return;
  run_step([&] { stats_link_->on_tick(); });
}

void FrmScreenSaver::Timer1_Timer() {
  if (ending_) return;
  run_step([&] { Picture1->drift_in(ScaleWidth(), ScaleHeight()); });
}

void FrmScreenSaver::KeyDown(int, int) { unload_window(); }
void FrmScreenSaver::MouseDown(int, int, float, float) { unload_window(); }

void FrmScreenSaver::MouseMove(int, int, float x, float y) {
  if (pointer_.move(x, y)) unload_window();
}

void FrmScreenSaver::unload_window() {
  if (ending_) return;
  ending_ = true;
  QueryUnload();
  Unload();
}

void FrmScreenSaver::unload_on_signals(std::initializer_list<int> signal_numbers) {
  auto* bridge = new SignalBridge(signal_numbers, this);
  connect(bridge, &SignalBridge::arrived, this, [this](int) { unload_window(); });
}

void FrmScreenSaver::QueryUnload() {
  run_step([&] { stats_link_->on_query_unload(); });
  run_step([&] { ShowCursor(true); });
}

void FrmScreenSaver::Unload() {
  run_step([&] { stats_link_->on_unload(); });
  run_step([&] { ShowCursor(true); });
  input_grab_->release();
  end_program();
}

QPointF FrmScreenSaver::to_twips(const QPointF& pixels) const {
  const TwipsScale s = scale();
  return QPointF(s.to_twips(pixels.x()), s.to_twips(pixels.y()));
}

bool FrmScreenSaver::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::ShortcutOverride:
      // Every key is the window's own: no shortcut may take it.
      e->accept();
      return true;
    case QEvent::KeyPress: {
      // Handled here rather than in keyPressEvent so that Tab and Backtab reach KeyDown too.
      auto* k = static_cast<QKeyEvent*>(e);
      KeyDown(k->key(), static_cast<int>(k->modifiers()));
      return true;
    }
    default: return QWidget::event(e);
  }
}

void FrmScreenSaver::mousePressEvent(QMouseEvent* e) {
  const QPointF t = to_twips(exact_position(e));
  MouseDown(static_cast<int>(e->button()), static_cast<int>(e->modifiers()),
            static_cast<float>(t.x()), static_cast<float>(t.y()));
}

void FrmScreenSaver::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

void FrmScreenSaver::mouseMoveEvent(QMouseEvent* e) {
  const QPointF t = to_twips(exact_position(e));
  MouseMove(static_cast<int>(e->buttons()), static_cast<int>(e->modifiers()),
            static_cast<float>(t.x()), static_cast<float>(t.y()));
}

void FrmScreenSaver::closeEvent(QCloseEvent* e) {
  // The window manager's close: the same shutdown as any unload.
  unload_window();
  e->accept();
}

void FrmScreenSaver::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  covers_->show_all();
}

bool FrmScreenSaver::eventFilter(QObject* watched, QEvent* e) {
  if (!covers_ || !watched->isWidgetType() || !covers_->screen_of(static_cast<QWidget*>(watched))) {
    return QWidget::eventFilter(watched, e);
  }
  // Keys, buttons and moves over a cover run the window's own handlers; a move's position is
  // in the cover's client area, as the window's are in its own.
  switch (e->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: return event(e);
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: mousePressEvent(static_cast<QMouseEvent*>(e)); return true;
    case QEvent::MouseMove: mouseMoveEvent(static_cast<QMouseEvent*>(e)); return true;
    case QEvent::Close: unload_window(); return false;
    default: return QWidget::eventFilter(watched, e);
  }
}

}  // namespace vigil::saver
