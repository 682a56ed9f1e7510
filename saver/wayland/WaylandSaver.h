// WaylandSaver: one run of vigil-saver in a Wayland session, on a compositor that offers the
// layer shell. It owns the connection (given by the probe), the registry and the globals it
// binds, one OutputSurface per wl_output, the seats' input, the roster that says which output
// holds the panel, and the panel's stage: the same HackView (panel, drift, clock, stats link)
// that vigil-hack shows, never shown itself but rendered offscreen into the panel output's
// picture, of which only the changed bands go to the compositor. The other outputs are black.
//
// It ends the process (flushed, at once, as the X11 saver does) with 0 on a key, a button, a
// pointer move by the pointer rule (core/PointerRule.h, in logical pixels as twips), SIGTERM,
// SIGINT or SIGHUP; and with 1, after one line on standard error, when the compositor is lost or
// lacks what the saver needs.
#pragma once

#include <QImage>
#include <QObject>
#include <QRect>
#include <QRegion>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vigil/saver/core/PointerRule.h"
#include "vigil/saver/ui/HackView.h"
#include "vigil/saver/wayland/OutputRoster.h"
#include "vigil/saver/wayland/OutputSurface.h"
#include "vigil/saver/wayland/SeatInput.h"

class QSocketNotifier;
struct wl_display;
struct wl_registry;

namespace vigil::saver::wayland {

class WaylandSaver : public QObject, public OutputSurface::Listener {
  Q_OBJECT
 public:
  // Takes ownership of `display`. `program` starts each line on standard error.
  WaylandSaver(wl_display* display, const char* program);
  ~WaylandSaver() override;

  // The panel's stage, for the stats link to hold.
  HackView& stage() { return stage_; }
  // Ends the run with status 0 when one of these signals arrives.
  void end_on_signals(std::initializer_list<int> signal_numbers);
  // Binds the globals and covers every output. False (and one line printed) when the
  // compositor lacks a global the saver needs or is lost meanwhile.
  bool start();

  // The covers' events (OutputSurface::Listener).
  void configured(OutputSurface& output) override;
  void closed(OutputSurface& output) override;
  void described(OutputSurface& output) override;

 private:
  static void on_global(void* data, wl_registry*, std::uint32_t name, const char* interface,
                        std::uint32_t version);
  static void on_global_remove(void* data, wl_registry*, std::uint32_t name);

  void add_output(std::uint32_t name, std::uint32_t version);
  void remove_output(std::uint32_t name);

  // The roster's rule applied; a new panel output gets the panel, a former one turns black.
  void place_panel();
  // The whole stage into the panel output's picture, shown all.
  void paint_panel_output();
  // After the stage changed: its changed bands, shown.
  void repaint_changes();
  // The stage's `region` (logical pixels) into `target`, whose pixels are `scale` times finer.
  void render_stage(QImage& target, const QRegion& region, int scale);
  // Each of the panel's labels (in the panel's order): its text and its place in the stage
  // (logical pixels).
  struct LabelState {
    QString text;
    QRect place;
  };
  std::vector<LabelState> label_states() const;
  // The old and new places of the labels that differ from last_labels_.
  QRegion changed_labels(const std::vector<LabelState>& now) const;
  OutputSurface* panel_output() const;

  void moved(wl_fixed_t x, wl_fixed_t y);
  void end(int status);
  void lost();
  [[noreturn]] static void finish(int status);
  void read_events();
  void flush();

  const char* program_;
  wl_display* display_;
  wl_registry* registry_ = nullptr;
  OutputSurface::Globals globals_;
  std::uint32_t layer_shell_version_ = 0;
  bool started_ = false;  // the first listing is done: new outputs are covered at once
  bool placing_ = false;  // every first output is covered: the panel may take its place
  bool painting_ = false;
  bool ending_ = false;
  QSocketNotifier* notifier_ = nullptr;
  std::map<std::uint32_t, std::unique_ptr<OutputSurface>> outputs_;
  std::map<std::uint32_t, std::unique_ptr<SeatInput>> seats_;
  OutputRoster roster_;
  PointerTracker pointer_;

  HackView stage_;
  bool stage_running_ = false;
  std::uint32_t panel_name_ = 0;
  bool has_panel_output_ = false;
  QImage picture_;                       // the panel output's picture, device pixels
  QRect last_panel_;                     // the panel's place (logical pixels) in the picture
  std::vector<LabelState> last_labels_;  // as last painted
};

}  // namespace vigil::saver::wayland
