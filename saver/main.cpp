// vigil-saver: the screen saver program. Checks for the preview request before anything
// connects to the display (so "/p" ends at once, also without a display), then creates the
// saver window, runs its Load, shows it and runs the event loop until Unload ends the program.
#include <QApplication>

#include <csignal>
#include <memory>

#include "core/CommandLine.h"
#include "ui/FrmScreenSaver.h"
#include "ui/SocketLink.h"

int main(int argc, char** argv) {
    const std::string command_line = vigil::saver::command_line_text(argc, argv);
    if (vigil::saver::is_preview_request(command_line)) return 0;

    // Qt's own options (-platform, -display, ...) are left to the saver's command line as
    // given: the check above has read it already, and nothing else of the saver looks at it.
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    vigil::saver::FrmScreenSaver window(QString::fromStdString(command_line));
    // The stats link: the window's Socket control, driven by this event loop. Without a
    // network library the saver runs on without figures.
    window.hold_stats_link(vigil::saver::make_socket_link(window));
    // Screen lockers and idle launchers end a saver with SIGTERM; the shell and the session
    // use SIGINT and SIGHUP. Each runs the same shutdown as any unload.
    window.unload_on_signals({SIGTERM, SIGINT, SIGHUP});

    window.Load();
    window.show();
    window.setFocus();
    return app.exec();
}
