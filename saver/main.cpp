// vigil-saver: the screen saver program. Checks for the preview request before anything
// connects to the display (so "/p" ends at once, also without a display), then the display
// (one clear line and status 1 where it cannot run), then creates the saver window, runs its
// Load, shows it and runs the event loop until Unload ends the program.
#include <QApplication>

#include <csignal>
#include <memory>

#include "vigil/saver/core/CommandLine.h"
#include "vigil/saver/ui/FrmScreenSaver.h"
#include "vigil/saver/ui/SocketLink.h"
#include "vigil/saver/x11/DisplayCheck.h"

int main(int argc, char** argv) {
  const std::string command_line = vigil::saver::command_line_text(argc, argv);
  if (vigil::saver::is_preview_request(command_line)) return 0;

  if (const int status = vigil::saver::prepare_display("vigil-saver"); status != 0) return status;

  // Qt gets the program's name only: every command line but the preview request runs the
  // saver, so no part of it may become one of Qt's own options (-platform, -display, ...).
  int qt_argc = 1;
  char* qt_argv[] = {argv[0], nullptr};
  QApplication app(qt_argc, qt_argv);
  QApplication::setQuitOnLastWindowClosed(false);

  vigil::saver::FrmScreenSaver window(QString::fromStdString(command_line));
  // The stats link: the window's Socket control, driven by this event loop. Without a
  // network library the saver runs on without figures.
  window.hold_stats_link(vigil::saver::make_socket_link(*window.Picture1));
  // Screen lockers and idle launchers end a saver with SIGTERM; the shell and the session
  // use SIGINT and SIGHUP. Each runs the same shutdown as any unload.
  window.unload_on_signals({SIGTERM, SIGINT, SIGHUP});

  window.Load();
  window.show();
  window.setFocus();
  return app.exec();
}
