// SnapshotOptions: vigil-snapshot's options through QCommandLineParser, with strict checks of
// the size and the time.
#include "SnapshotOptions.h"

#include "QtOptions.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include "vigil/cli/Numbers.h"

namespace vigil::saver {

// Turns the argument list into filled options or one error text. Checks run in a fixed order and
// the first failure returns at once, so later arguments go unexamined. Callers must test the error
// first, because the options may by then hold only some of the values given.
const char* const kSnapshotUsage =
    "usage: vigil-snapshot [--size WxH] [--after SECONDS] OUT.png\n"
    "       vigil-snapshot --help | --version\n"
    "\n"
    "Runs the real saver window on an offscreen screen and saves what it shows as a PNG.\n"
    "Its figures are those a monitor service on 127.0.0.1:1979 sends in that time.\n"
    "\n"
    "  OUT.png            the picture to write\n"
    "  --size WxH         the screen in pixels, each 1 to 16384 (default 1920x1080)\n"
    "  --after SECONDS    how long the saver runs first, 0 to 3600 (default 2)\n"
    "  -h, --help         this text\n"
    "  -v, --version      the version\n"
    "\n"
    "Exit status: 0 written; 1 the picture could not be made or written; 2 a usage error.\n";

namespace {

constexpr int kMostPixels = 16384;
// The seconds error message and the usage text spell this limit out as 3600, so all three must
// change together.
constexpr double kMostSeconds = 3600;

}  // namespace

SnapshotCommand parse_snapshot_args(const QStringList& arguments) {
  SnapshotCommand command;
  // An alias into the returned command: whatever an option does not set keeps its default from
  // SnapshotOptions.
  SnapshotOptions& o = command.options;
  QCommandLineParser parser;
  const CommonQtOptions common;
  add_common_options(parser, common);
  const QCommandLineOption size(QStringLiteral("size"), QString(), QStringLiteral("WxH"));
  const QCommandLineOption after(QStringLiteral("after"), QString(), QStringLiteral("SECONDS"));
  parser.addOptions({size, after});
  parser.addPositionalArgument(QStringLiteral("OUT.png"), QString());
  if (!parser.parse(arguments)) {
    command.error = usage_error_text(parser);
    return command;
  }
  // Tested before any value, so "--size bad --help" still gives the help; with both flags, help
  // wins over version.
  if (parser.isSet(common.help)) {
    o.action = SnapshotOptions::Action::Help;
    return command;
  }
  if (parser.isSet(common.version)) {
    o.action = SnapshotOptions::Action::Version;
    return command;
  }
  if (parser.isSet(size)) {
    // When the option is repeated, value() gives the last one.
    const QString text = parser.value(size);
    // Anchored at both ends of the whole text ("$" alone would let a final line end through).
    static const QRegularExpression shape(
        QRegularExpression::anchoredPattern(QStringLiteral("([0-9]{1,5})x([0-9]{1,5})")));
    const QRegularExpressionMatch m = shape.match(text);
    // Zero stands for no match, so "1920" and "0x600" fail the same range check below. Five digits
    // reach at most 99999, which fits an int; "16385x10" matches the pattern but is refused as too
    // wide.
    const int w = m.hasMatch() ? m.captured(1).toInt() : 0;
    const int h = m.hasMatch() ? m.captured(2).toInt() : 0;
    if (w < 1 || h < 1 || w > kMostPixels || h > kMostPixels) {
      command.error =
          QStringLiteral("not a size WxH (each 1 to %1): %2").arg(kMostPixels).arg(text);
      return command;
    }
    o.width = w;
    o.height = h;
  }
  if (parser.isSet(after)) {
    const QString text = parser.value(after);
    const auto seconds = cli::parse_seconds(text.toStdString(), kMostSeconds);
    if (!seconds) {
      command.error = QStringLiteral("not a number of seconds (0 to 3600): %1").arg(text);
      return command;
    }
    o.after_seconds = *seconds;
  }
  const QStringList operands = parser.positionalArguments();
  if (operands.size() != 1) {
    command.error =
        operands.isEmpty()
            ? QStringLiteral("expected OUT.png")
            : QStringLiteral("expected one OUT.png, got %1 arguments").arg(operands.size());
    return command;
  }
  // An empty argument still counts as one operand, so it passes the count above and needs its own
  // check.
  if (operands.front().isEmpty()) {
    command.error = QStringLiteral("OUT.png is empty");
    return command;
  }
  o.output = operands.front();
  return command;
}

}  // namespace vigil::saver
