// Rounding halves to even: a table of values, each under every rounding mode the machine has,
// since the rule must not follow the mode.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

#include "vigil/socket_services/Rounding.h"

namespace {

struct Case {
  double in;
  double out;
};

const Case kCases[] = {
    {0.0, 0.0},
    {0.4, 0.0},
    {0.5, 0.0},
    {0.6, 1.0},
    {1.5, 2.0},
    {2.5, 2.0},
    {3.5, 4.0},
    {-0.5, -0.0},
    {-1.5, -2.0},
    {-2.5, -2.0},
    {-2.6, -3.0},
    {65535.5, 65536.0},
    {65534.5, 65534.0},
    {2147483646.5, 2147483646.0},
    {2147483647.5, 2147483648.0},
    {1e300, 1e300},
    {4503599627370497.0, 4503599627370497.0},
};

const int kModes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};

TEST(RoundHalfEven, GivesTheEvenNeighbourOfAHalfInEveryRoundingMode) {
  const int saved = std::fegetround();
  for (int mode : kModes) {
    ASSERT_EQ(std::fesetround(mode), 0);
    for (const Case& c : kCases) {
      volatile double in = c.in;  // rounded at run time, in the mode just set
      const double got = vigil::RoundHalfEven(in);
      EXPECT_EQ(got, c.out) << c.in << " in mode " << mode;
      EXPECT_EQ(std::signbit(got), std::signbit(c.out)) << c.in << " in mode " << mode;
    }
  }
  std::fesetround(saved);
}

TEST(RoundHalfEven, LeavesNanAndInfinitiesAsTheyAre) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(std::isnan(vigil::RoundHalfEven(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(vigil::RoundHalfEven(kInf), kInf);
  EXPECT_EQ(vigil::RoundHalfEven(-kInf), -kInf);
}

}  // namespace
