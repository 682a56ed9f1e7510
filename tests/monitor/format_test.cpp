// Table tests of the reply field formatting: separators, rounding, unit choice, placeholders.
#include "vigil/monitor/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <regex>

namespace vigil::monitor {
namespace {

constexpr double kKiB = 1024.0;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct NumberCase {
  double value;
  const char* expected;
};

// The function returns a std::string, so the comparison is of text, not of pointers. EXPECT_EQ
// lets the remaining rows run after one has failed.
void check_table(const char* name, const std::function<std::string(double)>& fn,
                 std::initializer_list<NumberCase> cases) {
  for (const auto& c : cases) EXPECT_EQ(fn(c.value), c.expected) << name << "(" << c.value << ")";
}

TEST(GroupThousands, InsertsCommasEveryThreeDigitsFromTheRight) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"", ""},
               {"0", "0"},
               {"12", "12"},
               {"123", "123"},
               {"1234", "1,234"},
               {"123456", "123,456"},
               {"1234567", "1,234,567"},
               {"-1234", "-1,234"},
               {"-123", "-123"}};
  // A minus sign does not count as a digit: "-123" stays as it is, while "-1234" gets its comma
  // after the 1.
  for (const auto& c : cases) EXPECT_EQ(group_thousands(c.in), c.out) << "input " << c.in;
}

TEST(Fixed2, RoundsToTwoDecimalsWithSeparators) {
  // Grouping has to follow rounding: 999.995001 becomes 1000.00 and only then needs a comma. A
  // negative value that rounds to zero, such as -0.001, loses its sign.
  check_table("fixed2", fixed2,
              {{0, "0.00"},
               {0.004, "0.00"},
               {0.006, "0.01"},
               {999.995001, "1,000.00"},
               {1234.567, "1,234.57"},
               {-1234.5, "-1,234.50"},
               {-0.001, "0.00"},
               {1e15, "1,000,000,000,000,000.00"},
               {kNaN, "n/a"},
               {kInf, "n/a"},
               {-kInf, "n/a"}});
}

TEST(Fixed2, LargestDoubleStillFormats) {
  const std::string s = fixed2(std::numeric_limits<double>::max());
  EXPECT_TRUE(std::regex_match(s, std::regex(R"(\d{1,3}(,\d{3})*\.00)"))) << s;
  // 309 digits make 103 groups of three with 102 commas between them, 414 characters in total, so
  // the result must not be cut to a small fixed buffer.
  EXPECT_EQ(s.size(), 309u + 102u + 3u);  // 309 digits, 102 commas, ".00"
}

TEST(FormatRate, ChoosesTheUnitInStepsOf1024) {
  check_table("format_rate", format_rate,
              {{0, "0.00 Bytes/s"},
               {1, "1.00 Bytes/s"},
               {1023, "1,023.00 Bytes/s"},
               {1023.994, "1,023.99 Bytes/s"},
               // rounds to 1024.00, so it moves up a unit
               {1023.996, "1.00 KB/s"},
               {kKiB, "1.00 KB/s"},
               {1559, "1.52 KB/s"},
               {1.5 * kMiB, "1.50 MB/s"},
               {kMiB - 1, "1.00 MB/s"},
               {3.2 * kGiB, "3.20 GB/s"},
               // GB/s is the largest unit: beyond it the number grows
               {1024 * kGiB, "1,024.00 GB/s"},
               {-1, "n/a"},
               {kNaN, "n/a"},
               {kInf, "n/a"}});
}

TEST(FormatAmount, UsesTheSameUnitsWithoutPerSecond) {
  check_table("format_amount", format_amount,
              {{0, "0.00 Bytes"},
               {512, "512.00 Bytes"},
               {kKiB * 60.51, "60.51 KB"},
               {kMiB - 1, "1.00 MB"},
               {3.2 * kGiB, "3.20 GB"},
               {1e18, "931,322,574.62 GB"},
               {-5, "n/a"}});
}

TEST(FormatFixedUnits, MegabytesMegahertzAndPercentages) {
  check_table("format_megabytes", format_megabytes,
              {{0, "0.00 MB"},
               {512, "0.00 MB"},
               {7821.45 * kMiB, "7,821.45 MB"},
               {250000 * kMiB, "250,000.00 MB"},
               {-1, "n/a"}});
  check_table("format_mhz", format_mhz,
              {{0, "0.00 MHz"}, {800.123, "800.12 MHz"}, {2394, "2,394.00 MHz"}, {kNaN, "n/a"}});
  check_table("format_cpu_usage", format_cpu_usage,
              {{0, "0 %"},
               {12.4, "12 %"},
               {12.5, "13 %"},
               {99.6, "100 %"},
               {100, "100 %"},
               {-1, "n/a"},
               {kNaN, "n/a"}});
  check_table("format_percent", format_percent,
              {{0, "0%"}, {43.2, "43%"}, {0.5, "1%"}, {100, "100%"}, {kInf, "n/a"}, {-3, "n/a"}});
}

TEST(FormatUptime, HoursAndMinutesWithDaysWhenThereAreAny) {
  // Seconds are cut off, not rounded: 86399 stays at 23:59 instead of becoming a day. In the
  // three-day row the last 5 seconds vanish, leaving 04:12.
  check_table("format_uptime", format_uptime,
              {{0, "up 00:00"},
               {59.9, "up 00:00"},
               {3660, "up 01:01"},
               {86399, "up 23:59"},
               {86400, "up 1 day, 00:00"},
               {3 * 86400 + 4 * 3600 + 12 * 60 + 5, "up 3 days, 04:12"},
               {1000.0 * 86400, "up 1,000 days, 00:00"},
               {-1, "n/a"},
               {kNaN, "n/a"}});
}

TEST(CleanField, ReplacesOnlyTheSeparator) {
  // The bar separates the fields of a reply, so each one inside a text becomes a broken bar.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"plain text", "plain text"}, {"a|b", "a\u00A6b"}, {"||", "\u00A6\u00A6"}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(clean_field(c.in), c.out) << "input " << c.in;
}

// The kernel takes any bytes as a host name, and a mount point may hold any byte but "/" and
// NUL: each control byte becomes one '?', the bytes around it (also those above 0x7F) stay.
TEST(CleanField, ReplacesEveryControlByteWithOneVisibleCharacter) {
  using namespace std::string_literals;
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"ESC", "a\x1b[2Jb"s, "a?[2Jb"s},
      {"TAB", "caf\xe9\tz"s, "caf\xe9?z"s},
      {"NUL", "a\0b"s, "a?b"s},
      {"0x01", "\x01host"s, "?host"s},
      {"0x1F, the last below the blank", "a\x1f b"s, "a? b"s},
      {"DEL", "host\x7f"s, "host?"s},
      {"newline", "a\nb\r\n"s, "a?b??"s},
      {"with the separator", "\t|\t"s, "?\u00A6?"s},
      {"bytes above DEL stay", "\x80\xa0\xff~ "s, "\x80\xa0\xff~ "s},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_field(c.in), c.out) << c.name;
}

}  // namespace
}  // namespace vigil::monitor
