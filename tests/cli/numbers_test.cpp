// The strict number readings: every text either reads whole or not at all.
#include <gtest/gtest.h>

#include <optional>

#include "vigil/cli/Numbers.h"

namespace {

// Checks the number parsers against tables in which an empty optional means the text is refused.
// Accepted rows sit beside near misses, such as 65535 and 65536, so a shifted limit or a tolerated
// stray character shows up. A leading zero stays decimal: "065535" reads as 65535.
TEST(ParsePort, WholeDecimalPortsOnly) {
  const struct {
    const char* text;
    std::optional<int32_t> port;
  } cases[] = {
      {"0", 0},         {"80", 80},
      {"65535", 65535}, {"065535", 65535},
      {"65536", {}},    {"", {}},
      {"-1", {}},       {"+80", {}},
      {" 80", {}},      {"80 ", {}},
      {"0x50", {}},     {"8e1", {}},
      {"1979x", {}},    {"99999999999999999999", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(cli::parse_port(c.text), c.port) << '"' << c.text << '"';
}

// The limit passed below is 3600 and is itself accepted, while 3600.1 is not. A leading point is
// allowed (".5") but a trailing one is not ("2."). The accepted fractions are exact in binary, so
// comparing doubles for equality holds.
TEST(ParseSeconds, FiniteDecimalsInRange) {
  const struct {
    const char* text;
    std::optional<double> seconds;
  } cases[] = {
      {"0", 0.0},     {"2", 2.0},         {"0.25", 0.25}, {".5", 0.5}, {"3600", 3600.0},
      {"3600.1", {}}, {"3000000", {}},    {"nan", {}},    {"inf", {}}, {"infinity", {}},
      {"-1", {}},     {"+1", {}},         {"1e1", {}},    {"2.", {}},  {".", {}},
      {"", {}},       {"1.2.3", {}},      {" 1", {}},     {"1s", {}},  {"0x10", {}},
      {"1,5", {}},    {"9999999999", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cli::parse_seconds(c.text, 3600), c.seconds) << '"' << c.text << '"';
  }
}

TEST(ParseWhole, BoundsAreInclusive) {
  EXPECT_EQ(cli::parse_whole("1", 1, 5), 1);
  EXPECT_EQ(cli::parse_whole("5", 1, 5), 5);
  // One below and one above the range give no value instead of being clamped to 1 or 5.
  EXPECT_EQ(cli::parse_whole("0", 1, 5), std::nullopt);
  EXPECT_EQ(cli::parse_whole("6", 1, 5), std::nullopt);
}

}  // namespace
