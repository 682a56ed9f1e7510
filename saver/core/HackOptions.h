// HackOptions: the vigil-hack command line and environment, its usage text and their reading
// with QCommandLineParser. The window to draw into is chosen in this order: -window-id ID
// (--window-id), the XSCREENSAVER_WINDOW variable that screen lockers set, -root (--root),
// else a window of the program's own. Window ids are X ids in decimal or 0x hexadecimal.
// The reading is a pure function (no printing, no exit, no display needed), for the program
// and its tests.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace vigil::saver {

extern const char* const kHackUsage;

struct HackOptions {
  enum class Action { Run, Help, Version };
  enum class Target { OwnWindow, GivenWindow, Root };
  Action action = Action::Run;
  Target target = Target::OwnWindow;
  std::uint32_t window = 0;  // the given window's id (Target::GivenWindow)
  QString window_from;       // where that id came from: "-window-id" or "XSCREENSAVER_WINDOW"
};

struct HackCommand {
  HackOptions options;
  QString error;  // non-empty: a usage error without the program's name, the texts it quotes
                  // as given (cli::usage_error_line puts it on one line)
};

// An X window id: decimal or 0x hexadecimal, 1 to 0xFFFFFFFF, nothing else around it.
std::optional<std::uint32_t> parse_window_id(const QString& text);

// `arguments` as QCoreApplication::arguments() gives them, the program's name first;
// `screensaver_window` the value of XSCREENSAVER_WINDOW, or nullptr when it is not set.
HackCommand parse_hack_args(const QStringList& arguments, const char* screensaver_window);

}  // namespace vigil::saver
