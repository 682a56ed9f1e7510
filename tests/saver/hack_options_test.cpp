// vigil-hack's reading of its command line and of XSCREENSAVER_WINDOW: the order in which the
// window is chosen, ids in both bases, and every refusal as the one line vigil-hack prints.
#include <gtest/gtest.h>

#include <QStringList>

#include "vigil/cli/Usage.h"
#include "vigil/saver/core/HackOptions.h"

namespace {

using vigil::saver::HackOptions;
using vigil::saver::parse_hack_args;
using vigil::saver::parse_window_id;
using Target = HackOptions::Target;

// The program's name goes in front, as in a real argument list, so an empty list of words stands
// for a run without arguments. The words are read as UTF-8, which the rows with characters beyond
// ASCII need.
QStringList args(std::initializer_list<const char*> words) {
  QStringList list{QStringLiteral("vigil-hack")};
  for (const char* w : words) list << QString::fromUtf8(w);
  return list;
}

// An id has to fit 32 unsigned bits and must not be 0: 4294967295 passes, and 4294967296 is
// refused instead of wrapping round to 0. The whole text must be the number, so a sign, a blank, a
// line end or a stray letter refuses it in either base.
TEST(HackArgs, WindowIds) {
  struct Row {
    const char* text;
    std::optional<std::uint32_t> id;
  } rows[] = {
      {"4194305", 4194305u},        {"0x60000C", 0x60000cu},
      {"0X60000c", 0x60000cu},      {"1", 1u},
      {"4294967295", 0xffffffffu},  {"0xffffffff", 0xffffffffu},
      {"0", std::nullopt},          {"0x0", std::nullopt},
      {"4294967296", std::nullopt}, {"0x100000000", std::nullopt},
      {"", std::nullopt},           {"0x", std::nullopt},
      {"-5", std::nullopt},         {"+5", std::nullopt},
      {" 5", std::nullopt},         {"5 ", std::nullopt},
      {"12ab", std::nullopt},       {"0x12g", std::nullopt},
      {"1e3", std::nullopt},        {"5\n", std::nullopt},
      {"0xc0c0c0\n", std::nullopt}, {"\n5", std::nullopt},
      {"5\r\n", std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(parse_window_id(QString::fromUtf8(r.text)), r.id) << r.text;
}

// The option beats the variable, and the variable beats -root: "-window-id 5 -root" with 0x60000C
// in the variable gives window 5. An empty variable counts as not set. Where no window is given,
// the id stays 0 and its source empty.
TEST(HackArgs, TheWindowIsChosenInOrder) {
  struct Row {
    std::initializer_list<const char*> words;
    const char* env;  // XSCREENSAVER_WINDOW, nullptr: not set
    Target target;
    std::uint32_t window;
    // The source is named with one dash however the option was typed: "--window-id=0x4d" gives
    // window 77 from "-window-id".
    const char* from;
  } rows[] = {
      {{}, nullptr, Target::OwnWindow, 0, ""},
      {{}, "", Target::OwnWindow, 0, ""},
      {{"-root"}, nullptr, Target::Root, 0, ""},
      {{"--root"}, nullptr, Target::Root, 0, ""},
      {{"-window-id", "77"}, nullptr, Target::GivenWindow, 77, "-window-id"},
      {{"--window-id=0x4d"}, nullptr, Target::GivenWindow, 77, "-window-id"},
      {{}, "4194305", Target::GivenWindow, 4194305, "XSCREENSAVER_WINDOW"},
      // The lockers' own forms: xsecurelock's -root and XScreenSaver's --root with the variable.
      {{"-root"}, "4194305", Target::GivenWindow, 4194305, "XSCREENSAVER_WINDOW"},
      {{"--root"}, "0x60000C", Target::GivenWindow, 0x60000c, "XSCREENSAVER_WINDOW"},
      {{"-window-id", "5", "-root"}, "0x60000C", Target::GivenWindow, 5, "-window-id"},
  };
  for (const Row& r : rows) {
    const auto c = parse_hack_args(args(r.words), r.env);
    const std::string what =
        args(r.words).join(QLatin1Char(' ')).toStdString() + " env=" + (r.env ? r.env : "-");
    // An ASSERT, so an unexpected refusal leaves the test here and the options of a refused line
    // are not compared.
    ASSERT_EQ(c.error.toStdString(), "") << what;
    EXPECT_EQ(c.options.action, HackOptions::Action::Run) << what;
    EXPECT_EQ(c.options.target, r.target) << what;
    EXPECT_EQ(c.options.window, r.window) << what;
    EXPECT_EQ(c.options.window_from.toStdString(), r.from) << what;
  }
  // Help is chosen although "junk" is no window id, so a bad variable does not keep the user from
  // the help text. Below, -root next to -h does not turn the call into a run either.
  EXPECT_EQ(parse_hack_args(args({"--help"}), "junk").options.action, HackOptions::Action::Help);
  EXPECT_EQ(parse_hack_args(args({"-h", "-root"}), nullptr).options.action,
            HackOptions::Action::Help);
  EXPECT_EQ(parse_hack_args(args({"--version"}), nullptr).options.action,
            HackOptions::Action::Version);
}

// A bad id is reported by where it came from: the option's message and the variable's differ, so
// the user can tell which one to correct.
TEST(HackArgs, Refused) {
  struct Row {
    std::initializer_list<const char*> words;
    const char* env;
    // The bare message; the program's name in front and the hint at --help are added in the
    // comparison below.
    const char* error;
  } rows[] = {
      {{"-window-id"}, nullptr, "missing value after '-window-id'"},
      {{"-window-id", "abc"}, nullptr, "not a window id (decimal or 0x hex): abc"},
      {{"-window-id", "0"}, nullptr, "not a window id (decimal or 0x hex): 0"},
      {{"-window-id", "1", "--window-id", "2"}, nullptr, "-window-id given more than once"},
      {{}, "window", "XSCREENSAVER_WINDOW is not a window id (decimal or 0x hex): window"},
      {{"-root"}, "0x", "XSCREENSAVER_WINDOW is not a window id (decimal or 0x hex): 0x"},
      {{"--bogus"}, nullptr, "unknown option 'bogus'"},
      {{"-root", "now"}, nullptr, "unexpected argument: now"},
      // What is quoted stays on one line, each odd character escaped.
      {{}, "4194305\n", "XSCREENSAVER_WINDOW is not a window id (decimal or 0x hex): 4194305\\n"},
      {{},
       "1\r\t\x1b\\",
       "XSCREENSAVER_WINDOW is not a window id (decimal or 0x hex): 1\\r\\t\\x1b\\\\"},
      {{"-window-id", "7\n8"}, nullptr, "not a window id (decimal or 0x hex): 7\\n8"},
      {{"-root", "a\u2028b"}, nullptr, "unexpected argument: a\\u2028b"},
      // A character beyond U+FFFF is taken whole: shown if printable, else one escape.
      {{"-root", "a\U0001F600b"}, nullptr, "unexpected argument: a\U0001F600b"},
      {{"-root", "a\U000E0001b"}, nullptr, "unexpected argument: a\\U000e0001b"},
      {{"--bo\ngus"}, nullptr, "unknown option 'bo\\ngus'"},
  };
  for (const Row& r : rows) {
    // The finished line is compared, not the error alone, so the rows hold whether the escaping is
    // done while parsing or while the line is put together.
    const std::string error = parse_hack_args(args(r.words), r.env).error.toStdString();
    EXPECT_EQ(cli::usage_error_line("vigil-hack", error),
              std::string("vigil-hack: ") + r.error + " (see vigil-hack --help)")
        << args(r.words).join(QLatin1Char(' ')).toStdString();
  }
}

}  // namespace
