// ForeignCanvas: shows a HackView in a window of another program (a screen locker's, a settings
// dialog's preview) or in the root window, through an X connection of its own. It watches that
// window (changes of its size, place or parent, what becomes exposed, its destruction), keeps
// the view at the window's size as the X server tells it and copies the view into it: black
// wherever the panel is not, the panel where it is (scaled by the view's panel_scale()), again
// whenever the view changes. It owns its connection and graphics context; it owns neither the
// window (whose attributes it leaves alone, but for its own choice of events) nor the view.
#pragma once

#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>

struct xcb_connection_t;
class QSocketNotifier;

namespace vigil::saver {

class HackView;

class ForeignCanvas : public QObject {
  Q_OBJECT
 public:
  enum class Failure { None, NoDisplay, NoWindow, Visual };

  // Connects to DISPLAY and takes the window: `window` 0 is the root window of DISPLAY's
  // screen. On failure gives nullptr, the kind in `failure` and one line in `error`. Needs
  // no Qt application yet, so that a bad window is told before Qt starts.
  static std::unique_ptr<ForeignCanvas> open(std::uint32_t window, Failure& failure,
                                             QString& error);
  ~ForeignCanvas() override;

  // From now on the window shows this view, which takes the window's size.
  void show(HackView& view);

  std::uint32_t window() const { return window_; }
  // True once the X server has gone away (rather than the window).
  bool display_lost() const { return display_lost_; }

 signals:
  // The window was destroyed, or the display went away.
  void gone();

 private:
  ForeignCanvas(xcb_connection_t* c, std::uint32_t window, int width, int height);

  void read_events();
  // Asks the server for the window's size and follows it.
  void ask_size();
  void follow_size(int width, int height);
  // Everything black, then the panel.
  void repaint_all();
  // The panel where it is now; black where it was before and is no more.
  void update_panel();
  void put(const QImage& image, QPoint at);
  void fill_black(const QRect& r);
  QImage panel_image(QSize size) const;
  QRect panel_rect() const;
  void lose(bool display);

  HackView* view_ = nullptr;
  xcb_connection_t* c_;
  std::uint32_t window_;
  std::uint32_t gc_ = 0;
  int depth_ = 24;
  std::uint32_t black_ = 0;       // the pixel value of opaque black in the window's visual
  std::uint32_t alpha_bits_ = 0;  // bits of the pixel that no colour uses (set: opaque)
  bool swap_bytes_ = false;       // the server wants most significant byte first
  QSocketNotifier* notifier_ = nullptr;
  QTimer ask_size_soon_;
  QTimer repaint_all_soon_;
  QTimer update_soon_;
  QRect last_rect_;
  QImage last_image_;
  int width_ = 0;
  int height_ = 0;
  bool display_lost_ = false;
  bool lost_ = false;
};

}  // namespace vigil::saver
