// vigil-hack [-window-id ID | -root]: Vigil's panel for screen lockers. XScreenSaver runs it
// with -root or -window-id and XSCREENSAVER_WINDOW, xsecurelock as XSECURELOCK_SAVER with
// XSCREENSAVER_WINDOW, mate-screensaver and xfce4-screensaver as the theme of vigil.desktop
// from their engine folder with XSCREENSAVER_WINDOW (also in their dialogs' small previews,
// where the panel is scaled down): it draws the black background and the drifting panel with live
// figures into that window (ForeignCanvas), or into a window of its own when none is named, until a
// signal comes or the window is destroyed. The locker does input, grabs and authentication:
// the hack reads no input, leaves the pointer alone and never restacks anything.
#include <QApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "vigil/cli/Usage.h"
#include "vigil/saver/core/HackOptions.h"
#include "vigil/saver/ui/HackView.h"
#include "vigil/saver/ui/SignalBridge.h"
#include "vigil/saver/ui/SocketLink.h"
#include "vigil/saver/x11/DisplayCheck.h"
#include "vigil/saver/x11/ForeignCanvas.h"

namespace {

constexpr const char* kProgram = "vigil-hack";

}  // namespace

int main(int argc, char** argv) {
  using vigil::saver::HackOptions;
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const vigil::saver::HackCommand command =
      vigil::saver::parse_hack_args(arguments, std::getenv("XSCREENSAVER_WINDOW"));
  if (!command.error.isEmpty())
    return cli::report_usage_error(kProgram, command.error.toStdString());
  const HackOptions& o = command.options;
  if (o.action == HackOptions::Action::Help) {
    std::fputs(vigil::saver::kHackUsage, stdout);
    return cli::kExitOk;
  }
  if (o.action == HackOptions::Action::Version) {
    std::fputs(cli::version_text(kProgram).c_str(), stdout);
    return cli::kExitOk;
  }

  if (const int status = vigil::saver::prepare_display(kProgram); status != 0) return status;
  // The window first, before Qt starts: a bad id is one line and status 2.
  std::unique_ptr<vigil::saver::ForeignCanvas> canvas;
  if (o.target != HackOptions::Target::OwnWindow) {
    vigil::saver::ForeignCanvas::Failure failure{};
    QString error;
    canvas = vigil::saver::ForeignCanvas::open(o.target == HackOptions::Target::Root ? 0 : o.window,
                                               failure, error);
    if (!canvas) {
      if (failure == vigil::saver::ForeignCanvas::Failure::NoWindow && !o.window_from.isEmpty()) {
        error += QStringLiteral(" (from %1)").arg(o.window_from);
      }
      std::fprintf(stderr, "%s: %s\n", kProgram, error.toLocal8Bit().constData());
      return failure == vigil::saver::ForeignCanvas::Failure::NoWindow ? cli::kExitUsage
                                                                       : cli::kExitFailure;
    }
  }

  // Qt gets the program's name only: the command line is the locker's, not Qt's.
  int qt_argc = 1;
  char* qt_argv[] = {argv[0], nullptr};
  QApplication app(qt_argc, qt_argv);
  QApplication::setQuitOnLastWindowClosed(!canvas);

  vigil::saver::HackView view;
  // The stats link, as the saver's; without a network library the panel runs without figures.
  view.hold_stats_link(
      vigil::saver::make_socket_link(*view.panel(), [&view] { view.mark_changed(); }));
  if (canvas) {
    canvas->show(view);
    // The window destroyed ends the hack as a locker expects; a lost display is a failure.
    QObject::connect(canvas.get(), &vigil::saver::ForeignCanvas::gone, &app, [&] {
      QCoreApplication::exit(canvas->display_lost() ? cli::kExitFailure : cli::kExitOk);
    });
  } else {
    view.resize(800, 600);
    view.show();
  }
  // Lockers end their hacks with SIGTERM; the shell and the session use SIGINT and SIGHUP.
  auto* stop_signals = new vigil::saver::SignalBridge({SIGTERM, SIGINT, SIGHUP}, &app);
  QObject::connect(stop_signals, &vigil::saver::SignalBridge::arrived, &app,
                   [] { QCoreApplication::exit(cli::kExitOk); });

  view.start();
  const int status = app.exec();
  view.stop();
  // The canvas's notifier and timers go while the application still exists.
  canvas.reset();
  return status;
}
