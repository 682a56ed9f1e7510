// The panel's centring and drift sequences on two screen sizes, checked at chosen steps.
#include <gtest/gtest.h>

#include <vector>

#include "vigil/saver/core/Drift.h"
#include "vigil/saver/core/PanelTable.h"

using namespace vigil::saver;

namespace {

// Walks a panel over a client area one drift_step at a time and compares its position and steps
// with checkpoints worked out beforehand. Each case centres the panel first; drift_step then
// changes the panel and its DriftSteps in place, so a checkpoint depends on all the steps before
// it. A separate test takes one step from a panel placed by hand, with a horizontal step that
// already points left.
struct Expect {
  int step;  // after this many drift steps
  float left, top;
  int horizontal, vertical;  // the steps after that drift step
};

// One screen: centre_panel must give the start position, and the checkpoints count from there. For
// a width of 28800 and a panel 5655 wide the left is (28800 - 5655) / 2 = 11572.5.
struct DriftCase {
  const char* name;
  float width, height;  // client area, twips
  float start_left, start_top;
  std::vector<Expect> expected;
};

PanelPlace designed_panel() {
  return PanelPlace{kPicture1Place.left, kPicture1Place.top, kPicture1Place.width,
                    kPicture1Place.height};
}

class DriftSequence : public ::testing::TestWithParam<DriftCase> {};

TEST_P(DriftSequence, FollowsTheDesignedPath) {
  const DriftCase& c = GetParam();
  PanelPlace panel = designed_panel();
  centre_panel(panel, c.width, c.height);
  EXPECT_FLOAT_EQ(panel.left, c.start_left);
  EXPECT_FLOAT_EQ(panel.top, c.start_top);
  DriftSteps steps{1000, 1000};

  int done = 0;
  // Checkpoints must be listed in ascending order of step, since the panel only moves on: 4, 5, 11
  // and 12 take 4, 1, 6 and 1 drift steps.
  for (const Expect& e : c.expected) {
    while (done < e.step) {
      drift_step(panel, steps, c.width, c.height);
      ++done;
      EXPECT_FLOAT_EQ(panel.width, kPicture1Place.width) << "the size never changes";
      EXPECT_FLOAT_EQ(panel.height, kPicture1Place.height);
    }
    // Exact comparison works because positions lie whole thousands away from a start ending in .5,
    // which a float holds without rounding.
    EXPECT_EQ(panel.left, e.left) << c.name << " after step " << e.step;
    EXPECT_EQ(panel.top, e.top) << c.name << " after step " << e.step;
    EXPECT_EQ(steps.horizontal, e.horizontal) << c.name << " after step " << e.step;
    // The position decides here, not the old sign: on the small screen a top of 532.5 leaves -1000
    // both after step 2, which came in with -1000, and after step 4, which came in with 1000.
    EXPECT_EQ(steps.vertical, e.vertical) << c.name << " after step " << e.step;
  }
}

// 1920 x 1080 and 640 x 480 pixels at 15 twips per pixel.
INSTANTIATE_TEST_SUITE_P(Screens, DriftSequence,
                         ::testing::Values(DriftCase{"28800x16200",
                                                     28800,
                                                     16200,
                                                     11572.5f,
                                                     5032.5f,
                                                     {{4, 15572.5f, 9032.5f, 1000, 1000},
                                                      {5, 16572.5f, 10032.5f, 1000, -1000},
                                                      {11, 22572.5f, 4032.5f, -1000, -1000},
                                                      {12, 21572.5f, 3032.5f, -1000, -1000}}},
                                           // The top alternates between 532.5 and -467.5; the left
                                           // runs 1972.5, 972.5, 1972.5, 2972.5 and repeats.
                                           DriftCase{"9600x7200",
                                                     9600,
                                                     7200,
                                                     1972.5f,
                                                     532.5f,
                                                     {{1, 2972.5f, 1532.5f, -1000, -1000},
                                                      {2, 1972.5f, 532.5f, -1000, -1000},
                                                      {3, 972.5f, -467.5f, 1000, 1000},
                                                      {4, 1972.5f, 532.5f, 1000, -1000},
                                                      {5, 2972.5f, -467.5f, -1000, 1000},
                                                      {6, 1972.5f, 532.5f, -1000, -1000},
                                                      {7, 972.5f, -467.5f, 1000, 1000},
                                                      {8, 1972.5f, 532.5f, 1000, -1000},
                                                      {9, 2972.5f, -467.5f, -1000, 1000},
                                                      {41, 2972.5f, -467.5f, -1000, 1000}}}),
                         [](const auto& info) {
                           // Only the width is looked at, so a further screen needs a name of its
                           // own here: GoogleTest wants the names in a suite to be unique.
                           return std::string(info.param.width == 28800 ? "FullHd" : "Vga");
                         });

TEST(Drift, AStepIsSetOutrightNeverNegated) {
  // A step already at -1000 near the right edge stays -1000 (negating would flip it).
  PanelPlace panel{23000, 5000, 5655, 6135};
  // The panel's right edge starts at 23000 + 5655 = 28655, 145 twips inside the width of 28800.
  DriftSteps steps{-1000, 1000};
  drift_step(panel, steps, 28800, 16200);
  EXPECT_EQ(panel.left, 22000);
  EXPECT_EQ(steps.horizontal, -1000);
}

}  // namespace
