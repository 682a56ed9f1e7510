// HackOptions: vigil-hack's options through QCommandLineParser, and the choice of window.
#include "HackOptions.h"

#include "QtOptions.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace vigil::saver {

const char* const kHackUsage =
    "usage: vigil-hack [-window-id ID | -root]\n"
    "       vigil-hack --help | --version\n"
    "\n"
    "Draws Vigil's panel with live figures on black into a window that a screen locker\n"
    "(XScreenSaver, xsecurelock) or a desktop's screen saver (MATE, Xfce) gives it,\n"
    "following the window's size (scaled down in a window smaller than the panel), until\n"
    "SIGTERM, SIGINT or SIGHUP comes or the window is destroyed. It reads no input.\n"
    "The figures are those a monitor service on 127.0.0.1:1979 sends.\n"
    "\n"
    "  -window-id ID, --window-id ID   the window to draw into (decimal or 0x hex)\n"
    "  -root, --root                   the root window, unless XSCREENSAVER_WINDOW is set\n"
    "  -h, --help                      this text\n"
    "  -v, --version                   the version\n"
    "\n"
    "The window is -window-id's, else XSCREENSAVER_WINDOW's, else with -root the root\n"
    "window, else a window of its own.\n"
    "\n"
    "Exit status: 0 ended by a signal or with its window; 1 no display, or the display\n"
    "failed; 2 a usage error or a window id that names no window.\n";

// The patterns settle the form first, and their digit limits keep the conversion from overflowing:
// ten decimal digits are at most 9999999999, which fits 64 bits. Text that matches neither pattern
// leaves ok false and gives nullopt.
std::optional<std::uint32_t> parse_window_id(const QString& text) {
  // Anchored at both ends of the whole text: "$" alone would also let a final line end through.
  static const QRegularExpression decimal(
      QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,10}")));
  static const QRegularExpression hex(
      QRegularExpression::anchoredPattern(QStringLiteral("0[xX][0-9a-fA-F]{1,8}")));
  bool ok = false;
  qulonglong value = 0;
  if (decimal.match(text).hasMatch())
    value = text.toULongLong(&ok, 10);
  else if (hex.match(text).hasMatch())
    value = text.mid(2).toULongLong(&ok, 16);
  // Decimal 4294967296 has ten digits and passes the pattern but is refused here, as is 0, which X
  // uses for no window.
  if (!ok || value == 0 || value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// The first check that settles the matter returns. An error leaves options.action at Run, so a
// caller has to look at error before acting on options.
HackCommand parse_hack_args(const QStringList& arguments, const char* screensaver_window) {
  HackCommand command;
  HackOptions& o = command.options;
  QCommandLineParser parser;
  const CommonQtOptions common;
  add_common_options(parser, common);
  const QCommandLineOption window_id(QStringLiteral("window-id"), QString(), QStringLiteral("ID"));
  const QCommandLineOption root(QStringLiteral("root"), QString());
  parser.addOptions({window_id, root});
  if (!parser.parse(arguments)) {
    command.error = usage_error_text(parser);
    return command;
  }
  // Help and version come before the checks for stray arguments and window ids, so "--help extra"
  // still gives the help.
  if (parser.isSet(common.help)) {
    o.action = HackOptions::Action::Help;
    return command;
  }
  if (parser.isSet(common.version)) {
    o.action = HackOptions::Action::Version;
    return command;
  }
  if (!parser.positionalArguments().isEmpty()) {
    command.error =
        QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().front());
    return command;
  }
  // value() gives only the last occurrence, so without this test a first id would be dropped
  // silently; two equal ids are refused as well.
  if (parser.values(window_id).size() > 1) {
    command.error = QStringLiteral("-window-id given more than once");
    return command;
  }
  if (parser.isSet(window_id)) {
    const QString text = parser.value(window_id);
    const auto id = parse_window_id(text);
    if (!id) {
      command.error = QStringLiteral("not a window id (decimal or 0x hex): %1").arg(text);
      return command;
    }
    o.target = HackOptions::Target::GivenWindow;
    o.window = *id;
    o.window_from = QStringLiteral("-window-id");
    return command;
  }
  // An empty variable is one that is not set.
  if (screensaver_window && screensaver_window[0] != '\0') {
    const QString text = QString::fromLocal8Bit(screensaver_window);
    const auto id = parse_window_id(text);
    // A bad value ends in an error even with -root given; it does not fall through to the root
    // window.
    if (!id) {
      command.error =
          QStringLiteral("XSCREENSAVER_WINDOW is not a window id (decimal or 0x hex): %1")
              .arg(text);
      return command;
    }
    o.target = HackOptions::Target::GivenWindow;
    o.window = *id;
    o.window_from = QStringLiteral("XSCREENSAVER_WINDOW");
    return command;
  }
  // Reached only when neither the option nor the variable named a window; without -root the target
  // keeps its default, OwnWindow.
  if (parser.isSet(root)) o.target = HackOptions::Target::Root;
  return command;
}

}  // namespace vigil::saver
