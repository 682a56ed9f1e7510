// vigil-snapshot's reading of its command line: sizes and times are taken whole and in range,
// everything else is one line of error.
#include <gtest/gtest.h>

#include <QStringList>

#include "vigil/saver/core/SnapshotOptions.h"

namespace {

using vigil::saver::parse_snapshot_args;
using vigil::saver::SnapshotOptions;

// Puts the program name first, as in a real argument list, so args({}) is a command line with no
// arguments. The name is not counted as an operand: "a.png" and "b.png" are reported as 2
// arguments.
QStringList args(std::initializer_list<const char*> words) {
  QStringList list{QStringLiteral("vigil-snapshot")};
  for (const char* w : words) list << QString::fromUtf8(w);
  return list;
}

TEST(SnapshotArgs, Accepted) {
  // An empty error means the line was accepted. ASSERT stops the test there, so options of a
  // refused line are never compared. With only the operand given, the defaults must show.
  auto c = parse_snapshot_args(args({"out.png"}));
  ASSERT_EQ(c.error.toStdString(), "");
  EXPECT_EQ(c.options.output, QStringLiteral("out.png"));
  EXPECT_EQ(c.options.width, 1920);
  EXPECT_EQ(c.options.height, 1080);
  EXPECT_EQ(c.options.after_seconds, 2.0);

  // Covers both spellings, "--size=" joined to its value and "--after" apart from it, with an
  // option following the operand.
  c = parse_snapshot_args(args({"--size=640x480", "out.png", "--after", "0.5"}));
  ASSERT_EQ(c.error.toStdString(), "");
  EXPECT_EQ(c.options.width, 640);
  EXPECT_EQ(c.options.height, 480);
  EXPECT_EQ(c.options.after_seconds, 0.5);

  // Help and version never take an operand for the picture.
  EXPECT_EQ(parse_snapshot_args(args({"--help"})).options.action, SnapshotOptions::Action::Help);
  EXPECT_EQ(parse_snapshot_args(args({"-h", "x.png"})).options.action,
            SnapshotOptions::Action::Help);
  EXPECT_EQ(parse_snapshot_args(args({"--version"})).options.action,
            SnapshotOptions::Action::Version);
}

// Apart from the operand-count rows, a row carries one fault. "0x10" is width 0 by height 10, just
// under the range, and 16385 is just over it. The newline row needs the whole value matched,
// trailing characters included.
TEST(SnapshotArgs, Refused) {
  const struct {
    QStringList args;
    const char* error;
  } cases[] = {
      {args({}), "expected OUT.png"},
      {args({"a.png", "b.png"}), "expected one OUT.png, got 2 arguments"},
      {args({""}), "OUT.png is empty"},
      {args({"--size", "10x10abc", "o.png"}), "not a size WxH (each 1 to 16384): 10x10abc"},
      {args({"--size", "0x10", "o.png"}), "not a size WxH (each 1 to 16384): 0x10"},
      {args({"--size", "16385x10", "o.png"}), "not a size WxH (each 1 to 16384): 16385x10"},
      {args({"--size", "-5x10", "o.png"}), "not a size WxH (each 1 to 16384): -5x10"},
      {args({"--size", "10x10\n", "o.png"}), "not a size WxH (each 1 to 16384): 10x10\n"},
      {args({"--after", "nan", "o.png"}), "not a number of seconds (0 to 3600): nan"},
      {args({"--after", "inf", "o.png"}), "not a number of seconds (0 to 3600): inf"},
      {args({"--after", "3000000", "o.png"}), "not a number of seconds (0 to 3600): 3000000"},
      {args({"--after", "-1", "o.png"}), "not a number of seconds (0 to 3600): -1"},
      {args({"--after"}), "missing value after '--after'"},
      {args({"--bogus", "o.png"}), "unknown option 'bogus'"},
  };
  for (const auto& c : cases) {
    // The full text is compared, so rewording a message means changing its row. EXPECT lets later
    // rows run after a mismatch, and the joined arguments identify the row.
    EXPECT_EQ(parse_snapshot_args(c.args).error.toStdString(), c.error)
        << c.args.join(QLatin1Char(' ')).toStdString();
  }
}

}  // namespace
