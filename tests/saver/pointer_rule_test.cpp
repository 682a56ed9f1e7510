// The pointer-move rule: which move ends the saver, and what each move records.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "vigil/saver/core/PointerRule.h"

using namespace vigil::saver;

namespace {

struct Move {
  float x, y;
};

struct PointerCase {
  const char* name;
  std::vector<Move> moves;
  // Counted from 0, so 2 means that the third move ends it.
  int ends_at;   // index of the move that ends the saver; -1 for none
  // X is kept as a float and Y as a whole number, which is why 300.5 survives as X while a Y of
  // 301.5 is recorded as 302.
  float last_x;  // recorded after the last move that did not end it
  int last_y;
};

class PointerRule : public ::testing::TestWithParam<PointerCase> {};

// One tracker takes the moves in order, because each move is judged against what the earlier ones
// left recorded. The loop stops at the ending move, so the last two checks also show that this
// move was not recorded: after 300, 305 and 311, last X is still 305.
TEST_P(PointerRule, EndsOnlyOnTheQualifyingMove) {
  const PointerCase& c = GetParam();
  PointerTracker tracker;
  int ended = -1;
  for (size_t i = 0; i < c.moves.size(); ++i) {
    if (tracker.move(c.moves[i].x, c.moves[i].y)) {
      ended = static_cast<int>(i);
      break;
    }
  }
  EXPECT_EQ(ended, c.ends_at) << c.name;
  EXPECT_EQ(tracker.last_x(), c.last_x) << c.name;
  EXPECT_EQ(tracker.last_y(), c.last_y) << c.name;
}

// A recorded 0 on either axis holds back both. In the row with Y at 40000 twice, Y is never stored
// and stays 0, so the X change from 300 to 310 does not end the saver although it is more than
// five twips.
INSTANTIATE_TEST_SUITE_P(
    Cases, PointerRule,
    ::testing::Values(
        PointerCase{"first move far away only records", {{14400, 8100}}, -1, 14400, 8100},
        PointerCase{"the recorded position again never ends",
                    {{300, 300}, {300, 300}, {300, 300}},
                    -1,
                    300,
                    300},
        PointerCase{
            "five twips does not, six does", {{300, 300}, {305, 300}, {311, 300}}, 2, 305, 300},
        PointerCase{
            "recorded X of 0 ends nothing", {{0, 300}, {600, 300}, {615, 300}}, 2, 600, 300},
        PointerCase{
            "recorded Y of 0 ends nothing", {{300, 0}, {300, 900}, {300, 906}}, 2, 300, 900},
        PointerCase{"axes count alone, not as a distance",
                    {{300, 300}, {295, 305}, {290, 310}},
                    -1,
                    290,
                    310},
        PointerCase{"Y alone ends", {{300, 300}, {300, 294}}, 1, 300, 300},
        PointerCase{"one pixel at 96 DPI ends", {{3000, 3000}, {3015, 3000}}, 1, 3000, 3000},
        PointerCase{"half a twip rounds to even, down", {{300, 300.5f}}, -1, 300, 300},
        PointerCase{"half a twip rounds to even, up", {{300, 301.5f}}, -1, 300, 302},
        PointerCase{"X keeps its fraction", {{300.5f, 300}}, -1, 300.5f, 300},
        PointerCase{
            "Y above 32767 is not stored", {{300, 500}, {300, 503}, {302, 40000}}, 2, 300, 503},
        PointerCase{
            "Y above 32767 keeps last Y, X is stored", {{300, 40000}, {310, 40000}}, -1, 310, 0},
        PointerCase{"32767 itself is stored", {{300, 32767}}, -1, 300, 32767},
        PointerCase{"32767.5 rounds to 32768 and is not stored", {{300, 32767.5f}}, -1, 300, 0}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// A half goes to the even neighbour, so 1.5 and 2.5 both give 2. The range is checked after
// rounding: 32767.5 becomes 32768 and gives no value, while -32768 itself still fits.
TEST(PointerRule, SixteenBitHalfEven) {
  struct Row {
    float in;
    std::optional<std::int16_t> out;
  } rows[] = {{0.5f, 0},
              {1.5f, 2},
              {2.5f, 2},
              {-0.5f, 0},
              {-1.5f, -2},
              {2.49f, 2},
              {2.51f, 3},
              {32767.0f, 32767},
              {32767.5f, std::nullopt},
              {-32768.0f, -32768},
              {-32768.6f, std::nullopt}};
  for (const Row& r : rows) EXPECT_EQ(to_int16_half_even(r.in), r.out) << r.in;
}

}  // namespace
