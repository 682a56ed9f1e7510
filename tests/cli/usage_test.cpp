// The usage error line: "NAME: MESSAGE (see NAME --help)" on one line whatever MESSAGE quotes,
// each character that would break the line or hide in it written as an escape.
#include <gtest/gtest.h>

#include <string>

#include "vigil/cli/Usage.h"

namespace {

TEST(UsageErrorLine, QuotedTextStaysOnOneLine) {
  const struct {
    const char* name;
    std::string message;
    std::string shown;
  } rows[] = {
      {"plain", "unknown option --bogus", "unknown option --bogus"},
      {"line ends", "bad: 19\n79\r", "bad: 19\\n79\\r"},
      {"tab, escape, delete", "a\tb\x1b[2Jc\x7f", "a\\tb\\x1b[2Jc\\x7f"},
      {"a backslash is doubled", "a\\nb", "a\\\\nb"},
      {"a nul byte", std::string("a\0b", 3), "a\\x00b"},
      {"C1 controls: next line",
       "a\xC2\x85"
       "b\xC2\x9B",
       "a\\u0085b\\u009b"},
      {"line and paragraph separators", "a\u2028b\u2029c", "a\\u2028b\\u2029c"},
      {"format characters", "a\u202Eb\u200Bc\uFEFF\U000E0001",
       "a\\u202eb\\u200bc\\ufeff\\U000e0001"},
      {"printable text beyond ASCII", "caf\u00e9 \u00a0\u4e2d \U0001F600",
       "caf\u00e9 \u00a0\u4e2d \U0001F600"},
      {"a stray continuation byte", "a\x80z", "a\\x80z"},
      {"a sequence cut short", "a\xE2\x80", "a\\xe2\\x80"},
      {"an overlong slash", "a\xC0\xAF", "a\\xc0\\xaf"},
      {"a surrogate", "a\xED\xA0\x80", "a\\xed\\xa0\\x80"},
      {"beyond U+10FFFF", "a\xF4\x90\x80\x80", "a\\xf4\\x90\\x80\\x80"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(cli::usage_error_line("prog", r.message), "prog: " + r.shown + " (see prog --help)");
  }
}

}  // namespace
