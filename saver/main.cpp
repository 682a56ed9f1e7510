// vigil-saver: the screen saver program. Checks for the preview request before anything
// connects to a display (so "/p" ends at once, also without one), then chooses the display
// path (core/DisplayChoice.h): a Wayland compositor with the layer shell gets the Wayland saver
// (wayland/WaylandSaver.h, also when DISPLAY is set); else an X display gets the X11 saver
// window (ui/FrmScreenSaver.h, through x11/DisplayCheck.h); else one clear line and status 1.
// Then it runs the event loop until the saver ends the program.
#include <QApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "vigil/saver/core/CommandLine.h"
#include "vigil/saver/core/DisplayChoice.h"
#include "vigil/saver/ui/FrmScreenSaver.h"
#include "vigil/saver/ui/SocketLink.h"
#include "vigil/saver/wayland/CompositorProbe.h"
#include "vigil/saver/wayland/WaylandSaver.h"
#include "vigil/saver/x11/DisplayCheck.h"

namespace {

constexpr const char* kProgram = "vigil-saver";
// Screen lockers and idle launchers end a saver with SIGTERM; the shell and the session use
// SIGINT and SIGHUP. Each runs the same shutdown as any unload.
constexpr std::initializer_list<int> kEndSignals = {SIGTERM, SIGINT, SIGHUP};

// The Wayland saver: Qt's widgets on its offscreen platform (no window of Qt's own reaches the
// compositor), the pictures handed over by the saver itself.
int run_wayland(wl_display* display, char* argv0) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // No X connection for OpenGL either: the offscreen platform draws with the raster engine.
  ::setenv("QT_QPA_OFFSCREEN_NO_GLX", "1", 1);
  int qt_argc = 1;
  char* qt_argv[] = {argv0, nullptr};
  QApplication app(qt_argc, qt_argv);
  QApplication::setQuitOnLastWindowClosed(false);

  vigil::saver::wayland::WaylandSaver saver(display, kProgram);
  // The stats link, as the X11 saver's; a reply's figures are copied out by the saver.
  vigil::saver::HackView& stage = saver.stage();
  stage.hold_stats_link(
      vigil::saver::make_socket_link(*stage.panel(), [&stage] { stage.mark_changed(); }));
  saver.end_on_signals(kEndSignals);
  if (!saver.start()) return 1;
  return app.exec();
}

int run_x11(const std::string& command_line, char* argv0) {
  if (const int status = vigil::saver::prepare_display(kProgram); status != 0) return status;

  // Qt gets the program's name only: every command line but the preview request runs the
  // saver, so no part of it may become one of Qt's own options (-platform, -display, ...).
  int qt_argc = 1;
  char* qt_argv[] = {argv0, nullptr};
  QApplication app(qt_argc, qt_argv);
  QApplication::setQuitOnLastWindowClosed(false);

  vigil::saver::FrmScreenSaver window(QString::fromStdString(command_line));
  // The stats link: the window's Socket control, driven by this event loop. Without a
  // network library the saver runs on without figures.
  window.hold_stats_link(vigil::saver::make_socket_link(*window.Picture1));
  window.unload_on_signals(kEndSignals);

  window.Load();
  window.show();
  window.setFocus();
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command_line = vigil::saver::command_line_text(argc, argv);
  if (vigil::saver::is_preview_request(command_line)) return 0;

  using vigil::saver::SaverPath;
  const char* display = std::getenv("DISPLAY");
  const char* wayland_display = std::getenv("WAYLAND_DISPLAY");
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  vigil::saver::wayland::ProbeResult probe;
  if (vigil::saver::wants_wayland_probe(wayland_display, platform))
    probe = vigil::saver::wayland::probe_compositor();
  switch (vigil::saver::choose_saver_path(display, wayland_display, platform, probe.probe)) {
    case SaverPath::Wayland: return run_wayland(probe.display, argv[0]);
    case SaverPath::X11:
    case SaverPath::AsGiven: return run_x11(command_line, argv[0]);
    case SaverPath::Refused: break;
  }
  std::fprintf(stderr, "%s\n",
               vigil::saver::saver_path_refusal(probe.probe, wayland_display, kProgram).c_str());
  return 1;
}
