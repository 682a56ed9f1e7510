// The date and time texts, the command-line check, auto-size anchoring and the pointer's
// display counter: the saver's small rules that need no display.
#include <gtest/gtest.h>

#include <QDate>
#include <QLocale>
#include <QTime>

#include <string>
#include <vector>

#include "cursor_steps.h"
#include "vigil/saver/core/ClockFormat.h"
#include "vigil/saver/core/CommandLine.h"
#include "vigil/saver/core/CursorCounter.h"
#include "vigil/saver/core/LabelBox.h"

using namespace vigil::saver;

namespace {

// Hours 0 and 12 both print as 12 and differ only in AM or PM, so both ends of the day are listed:
// QTime(0, 30, 5) must give "12:30:05 AM", not "00:30:05". Hour 13 becomes "01", with its leading
// zero kept.
TEST(ClockFormat, TimeIsTwelveHourWithAmPm) {
  struct Row {
    QTime time;
    const char* text;
  } rows[] = {
      {QTime(0, 0, 0), "12:00:00 AM"},    {QTime(12, 0, 0), "12:00:00 PM"},
      {QTime(13, 0, 0), "01:00:00 PM"},   {QTime(0, 30, 5), "12:30:05 AM"},
      {QTime(11, 59, 59), "11:59:59 AM"}, {QTime(23, 5, 9), "11:05:09 PM"},
      {QTime(9, 7, 3), "09:07:03 AM"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(format_time(r.time).toStdString(), r.text) << r.time.toString().toStdString();
}

TEST(ClockFormat, TimeKeepsAmPmUnderAnotherLocale) {
  // A default-constructed QLocale is the current default, which makes this the value to put back.
  // The default belongs to the whole process, so without that, later tests in the same run would
  // see German.
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(format_time(QTime(13, 0, 0)).toStdString(), "01:00:00 PM");
  // The check above is an EXPECT, which carries on after a mismatch, so the restore is reached
  // either way.
  QLocale::setDefault(before);
}

// Only the names follow the locale. Order, commas and the two-digit day stay put, so German gives
// "Samstag, Januar 01, 2005" and not its usual day-first form.
TEST(ClockFormat, DateHasLocaleNamesAndFixedOrder) {
  struct Row {
    QLocale locale;
    QDate date;
    const char* text;
  } rows[] = {
      {QLocale(QLocale::English, QLocale::UnitedStates), QDate(2005, 1, 1),
       "Saturday, January 01, 2005"},
      {QLocale(QLocale::English, QLocale::UnitedStates), QDate(2024, 3, 5),
       "Tuesday, March 05, 2024"},
      {QLocale(QLocale::English, QLocale::UnitedStates), QDate(1999, 12, 31),
       "Friday, December 31, 1999"},
      {QLocale(QLocale::German, QLocale::Germany), QDate(2005, 1, 1), "Samstag, Januar 01, 2005"},
      {QLocale(QLocale::French, QLocale::France), QDate(2024, 3, 5), "mardi, mars 05, 2024"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(format_date(r.date, r.locale).toStdString(), r.text) << r.locale.name().toStdString();
}

// The rows describe a match on the first two characters: whatever follows "/p" is ignored, while a
// blank in front of it already spoils the match.
TEST(CommandLine, OnlyAPreviewRequestEndsTheProgram) {
  struct Row {
    const char* line;
    bool preview;
  } rows[] = {{"/p", true},   {"/P", true},  {"/p 123", true}, {"/pfoo", true}, {"/P 4242", true},
              {"/s", false},  {"/S", false}, {"", false},      {"x", false},    {"/", false},
              {" /p", false}, {"p/", false}, {"/c", false},    {"-p", false}};
  for (const Row& r : rows)
    EXPECT_EQ(is_preview_request(r.line), r.preview) << '"' << r.line << '"';
}

// The program's own name is dropped, so a run without arguments gives the empty text, which the
// rows above count as no preview.
TEST(CommandLine, ArgumentsJoinWithOneBlank) {
  struct Row {
    std::vector<const char*> argv;
    const char* text;
  } rows[] = {{{"vigil-saver"}, ""},
              {{"vigil-saver", "/p", "123"}, "/p 123"},
              {{"vigil-saver", "/s"}, "/s"}};
  for (const Row& r : rows)
    EXPECT_EQ(command_line_text(static_cast<int>(r.argv.size()), r.argv.data()), r.text);
}

TEST(LabelBox, AutoSizeKeepsTheAnchorOfItsAlignment) {
  // The right edge is 4095 + 690 = 4785 and the centre 4095 + 345 = 4440, the numbers the rows
  // start from.
  const LabelBox designed{4095, 5040, 690, 195};
  struct Row {
    Align align;
    float left;  // expected left for a text of 1200 x 210 twips
  } rows[] = {{Align::Right, 4785 - 1200}, {Align::Centre, 4440 - 600}, {Align::Left, 4095}};
  for (const Row& r : rows) {
    const LabelBox b = autosize_box(designed, r.align, 1200, 210);
    EXPECT_EQ(b.left, r.left);
    EXPECT_EQ(b.top, designed.top);
    EXPECT_EQ(b.width, 1200);
    EXPECT_EQ(b.height, 210);
  }
  // Growing and then shrinking again comes back to the same right edge.
  LabelBox b = autosize_box(designed, Align::Right, 2000, 195);
  // The first result goes back in as the design: left is 2785 at width 2000, then 4485 at width
  // 300.
  b = autosize_box(b, Align::Right, 300, 195);
  EXPECT_EQ(b.right(), 4785);
}

TEST(CursorCounter, HiddenWhileBelowZero) {
  CursorCounter counter;
  EXPECT_EQ(counter.count(), 0);
  EXPECT_FALSE(counter.hidden());
  // One counter runs through all the steps, so each expected count depends on the rows before it.
  for (const test::CursorStep& r : test::kCursorSteps) {
    EXPECT_EQ(counter.ShowCursor(r.show), r.count);
    EXPECT_EQ(counter.hidden(), r.hidden) << r.count;
  }
}

}  // namespace
