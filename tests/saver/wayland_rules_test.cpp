// The Wayland path's own rules without a compositor: pointer positions as wl_fixed_t through the
// saver's pointer rule, the choice of the panel's output as outputs come, are covered, closed
// and removed, and the damage of a changed picture.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <optional>
#include <vector>

#include "vigil/saver/core/PointerRule.h"
#include "vigil/saver/wayland/Damage.h"
#include "vigil/saver/wayland/OutputRoster.h"
#include "vigil/saver/wayland/PointerTwips.h"

using namespace vigil::saver;
using namespace vigil::saver::wayland;

namespace {

// Positions in logical pixels, as the compositor sends them (8 bits of fraction), at 96 DPI.
TEST(WaylandPointer, FractionsOfALogicalPixelReachTheRule) {
  const TwipsScale at96(15.0);
  EXPECT_EQ(fixed_to_twips(wl_fixed_from_double(0.25), at96), 3.75f);
  EXPECT_EQ(fixed_to_twips(wl_fixed_from_double(0.5), at96), 7.5f);
  EXPECT_EQ(fixed_to_twips(wl_fixed_from_double(100.0), at96), 1500.0f);

  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> moves;  // logical pixels
    int ends_at;                                   // -1: none
  } cases[] = {
      {"the first position is only recorded", {{100, 100}}, -1},
      {"a quarter pixel across (3.75 twips)", {{100, 100}, {100.25, 100}}, -1},
      {"a quarter pixel down (3.75 twips)", {{100, 100}, {100, 100.25}}, -1},
      {"half a pixel across (7.5 twips)", {{100, 100}, {100.5, 100}}, 1},
      {"half a pixel down (7.5 twips)", {{100, 100}, {100, 100.5}}, 1},
      // Each quarter is measured from the last recorded position, whose X keeps its fraction.
      {"quarter after quarter", {{100, 100}, {100.25, 100}, {100.5, 100}, {100.75, 100}}, -1},
      {"a move from the corner only records", {{0, 0}, {300, 300}, {300.5, 300}}, 2},
  };
  for (const Case& c : cases) {
    PointerTracker tracker;
    int ended = -1;
    for (std::size_t i = 0; i < c.moves.size() && ended < 0; ++i) {
      if (tracker.move(fixed_to_twips(wl_fixed_from_double(c.moves[i].first), at96),
                       fixed_to_twips(wl_fixed_from_double(c.moves[i].second), at96)))
        ended = static_cast<int>(i);
    }
    EXPECT_EQ(ended, c.ends_at) << c.name;
  }
}

// The panel's output as the roster changes. Each step changes the roster, then settles it, then
// names the output expected to hold the panel (0: none) and whether that was a change.
TEST(OutputRoster, PanelOutputThroughComingsAndGoings) {
  enum Kind { kAnnounce, kPosition, kCover, kClose, kRemove };
  struct Step {
    Kind kind;
    std::uint32_t name;
    int x = 0, y = 0;
  };
  struct Case {
    const char* name;
    std::vector<Step> before;  // applied, then settled, before the checks
    std::uint32_t panel;
    std::vector<Step> then;  // applied after the first settle
    std::uint32_t panel_after;
    bool changed;
  } cases[] = {
      {"first announced without layout positions",
       {{kAnnounce, 7}, {kAnnounce, 9}, {kCover, 9}, {kCover, 7}},
       7,
       {},
       7,
       false},
      {"the layout's origin before the first announced",
       {{kAnnounce, 7},
        {kAnnounce, 9},
        {kPosition, 7, 800, 0},
        {kPosition, 9, 0, 0},
        {kCover, 7},
        {kCover, 9}},
       9,
       {},
       9,
       false},
      {"an origin not yet covered does not count",
       {{kAnnounce, 7}, {kAnnounce, 9}, {kPosition, 9, 0, 0}, {kCover, 7}},
       7,
       {},
       7,
       false},
      {"the panel stays when an origin output comes later",
       {{kAnnounce, 7}, {kCover, 7}},
       7,
       {{kAnnounce, 9}, {kPosition, 9, 0, 0}, {kCover, 9}},
       7,
       false},
      {"its cover closed: the next covered output",
       {{kAnnounce, 7}, {kAnnounce, 9}, {kCover, 7}, {kCover, 9}},
       7,
       {{kClose, 7}},
       9,
       true},
      {"its global removed: the next covered output",
       {{kAnnounce, 7}, {kAnnounce, 9}, {kPosition, 9, 0, 0}, {kCover, 7}, {kCover, 9}},
       9,
       {{kRemove, 9}},
       7,
       true},
      {"another output removed: the panel stays",
       {{kAnnounce, 7}, {kAnnounce, 9}, {kCover, 7}, {kCover, 9}},
       7,
       {{kRemove, 9}},
       7,
       false},
      {"another output closed: the panel stays",
       {{kAnnounce, 7}, {kAnnounce, 9}, {kCover, 7}, {kCover, 9}},
       7,
       {{kClose, 9}},
       7,
       false},
      {"the last output gone: no panel output",
       {{kAnnounce, 7}, {kCover, 7}},
       7,
       {{kClose, 7}, {kRemove, 7}},
       0,
       true},
      {"a closed output covered again after all were gone takes it",
       {{kAnnounce, 7}, {kCover, 7}},
       7,
       {{kClose, 7}},
       0,
       true},
      {"an output added after all were gone takes it",
       {{kAnnounce, 7}, {kCover, 7}, {kRemove, 7}},
       0,
       {{kAnnounce, 11}, {kCover, 11}},
       11,
       true},
      {"a removed output's late events change nothing",
       {{kAnnounce, 7}, {kCover, 7}, {kRemove, 7}},
       0,
       {{kCover, 7}, {kPosition, 7, 0, 0}},
       0,
       false},
  };
  auto apply = [](OutputRoster& r, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      switch (s.kind) {
        case kAnnounce: r.announce(s.name); break;
        case kPosition: r.set_position(s.name, s.x, s.y); break;
        case kCover: r.set_covered(s.name, true); break;
        case kClose: r.set_covered(s.name, false); break;
        case kRemove: r.remove(s.name); break;
      }
    }
  };
  for (const Case& c : cases) {
    OutputRoster roster;
    apply(roster, c.before);
    roster.settle();
    EXPECT_EQ(roster.panel().value_or(0), c.panel) << c.name;
    apply(roster, c.then);
    EXPECT_EQ(roster.settle(), c.changed) << c.name;
    EXPECT_EQ(roster.panel().value_or(0), c.panel_after) << c.name;
  }
}

QImage black(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::black);
  return image;
}

// A patch at (5, 3) of a 20 x 10 picture: only the pixels that differ are damaged, in bands of
// neighbouring rows.
TEST(WaylandDamage, OnlyTheChangedBands) {
  QImage picture = black(20, 10);
  QImage patch = black(6, 5);
  EXPECT_TRUE(changed_bands(picture, patch, QPoint(5, 3)).empty());

  patch.setPixel(1, 0, qRgb(255, 255, 255));
  patch.setPixel(4, 1, qRgb(255, 255, 255));  // joins the band of row 0, widening it
  patch.setPixel(2, 4, qRgb(0, 0, 1));        // a band of its own (row 3 is unchanged)
  const std::vector<QRect> bands = changed_bands(picture, patch, QPoint(5, 3));
  ASSERT_EQ(bands.size(), 2u);
  EXPECT_EQ(bands[0], QRect(6, 3, 4, 2));
  EXPECT_EQ(bands[1], QRect(7, 7, 1, 1));

  for (const QRect& band : bands) copy_patch(picture, patch, QPoint(5, 3), band);
  EXPECT_EQ(picture.pixel(6, 3), qRgb(255, 255, 255));
  EXPECT_EQ(picture.pixel(9, 4), qRgb(255, 255, 255));
  EXPECT_EQ(picture.pixel(7, 7), qRgb(0, 0, 1));
  EXPECT_TRUE(changed_bands(picture, patch, QPoint(5, 3)).empty());

  // A patch reaching past the picture's edge is looked at inside the picture only.
  QImage edge = black(6, 5);
  edge.fill(Qt::white);
  const std::vector<QRect> clipped = changed_bands(picture, edge, QPoint(17, 8));
  ASSERT_EQ(clipped.size(), 1u);
  EXPECT_EQ(clipped[0], QRect(17, 8, 3, 2));
}

}  // namespace
