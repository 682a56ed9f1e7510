// The panel's centring and drift sequences on two screen sizes, checked at chosen steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "vigil/saver/core/Drift.h"
#include "vigil/saver/core/PanelScale.h"
#include "vigil/saver/core/PanelTable.h"

using namespace vigil::saver;

namespace {

struct Expect {
  int step;  // after this many drift steps
  float left, top;
  int horizontal, vertical;  // the steps after that drift step
};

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
  for (const Expect& e : c.expected) {
    while (done < e.step) {
      drift_step(panel, steps, c.width, c.height);
      ++done;
      EXPECT_FLOAT_EQ(panel.width, kPicture1Place.width) << "the size never changes";
      EXPECT_FLOAT_EQ(panel.height, kPicture1Place.height);
    }
    EXPECT_EQ(panel.left, e.left) << c.name << " after step " << e.step;
    EXPECT_EQ(panel.top, e.top) << c.name << " after step " << e.step;
    EXPECT_EQ(steps.horizontal, e.horizontal) << c.name << " after step " << e.step;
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
                           return std::string(info.param.width == 28800 ? "FullHd" : "Vga");
                         });

TEST(Drift, AStepIsSetOutrightNeverNegated) {
  // A step already at -1000 near the right edge stays -1000 (negating would flip it).
  PanelPlace panel{23000, 5000, 5655, 6135};
  DriftSteps steps{-1000, 1000};
  drift_step(panel, steps, 28800, 16200);
  EXPECT_EQ(panel.left, 22000);
  EXPECT_EQ(steps.horizontal, -1000);
}

// vigil-hack's scale: 1 wherever the panel fits (also exactly), below 1 as soon as one side is
// short, keeping proportions; in the area the scale gives, the drift keeps the whole panel in.
struct ScaleCase {
  const char* name;
  float width, height;  // the window, twips (15 per pixel at 96 DPI)
  double scale;
};

TEST(PanelScale, OnlyAWindowSmallerThanThePanelScalesIt) {
  const PanelPlace panel = designed_panel();
  const float pw = panel.width, ph = panel.height;
  const ScaleCase cases[] = {
      {"larger", 9600, 7200, 1.0},
      {"exactly the panel", pw, ph, 1.0},
      {"one twip short across", pw - 1, 7200, (pw - 1) / (pw + 2000)},
      {"one twip short down", 9600, ph - 1, (ph - 1) / (ph + 2000)},
      {"a preview, 200x150 px", 3000, 2250, 2250.0 / (ph + 2000)},
      {"a wide strip, 640x100 px", 9600, 1500, 1500.0 / (ph + 2000)},
      {"a tall strip, 100x640 px", 1500, 9600, 1500.0 / (pw + 2000)},
      {"no room", 0, 0, 1.0 / (ph + 2000)},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const double s = panel_scale(pw, ph, c.width, c.height);
    EXPECT_NEAR(s, c.scale, 1e-6);
    if (s == 1.0) continue;
    // The area the panel is laid out in: the window at the scale's inverse.
    const float area_w = static_cast<float>(std::max(1.0f, c.width) / s);
    const float area_h = static_cast<float>(std::max(1.0f, c.height) / s);
    PanelPlace place = panel;
    centre_panel(place, area_w, area_h);
    DriftSteps steps = kFirstDriftSteps;
    for (int i = 0; i < 50; ++i) {
      drift_step(place, steps, area_w, area_h);
      ASSERT_GE(place.left, -0.01f) << "step " << i;
      ASSERT_GE(place.top, -0.01f) << "step " << i;
      ASSERT_LE(place.left + pw, area_w + 0.01f) << "step " << i;
      ASSERT_LE(place.top + ph, area_h + 0.01f) << "step " << i;
    }
  }
}

}  // namespace
