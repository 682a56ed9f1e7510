// Tests of PacedReplies over a fixture /proc whose CPU counters the test moves between
// requests: which requests are measured anew and which get the last reply again. The moments
// of the requests are given, not waited for.
#include "vigil/monitor/paced_replies.h"

#include <gtest/gtest.h>

#include "field_shapes.h"
#include "fixture_tree.h"

namespace vigil::monitor {
namespace {

using std::chrono::milliseconds;
using test_support::FixtureTree;

std::string cpu_line(int busy, int idle) {
  return "cpu  " + std::to_string(busy) + " 0 0 " + std::to_string(idle) + " 0 0 0 0 0 0\n";
}

TEST(PacedReplies, MeasuresAgainOnlyAfterTheMinimumSpan) {
  FixtureTree tree;
  tree.write("proc/stat", cpu_line(1000, 3000));
  const auto t0 = PacedReplies::Clock::time_point{} + std::chrono::hours(1);
  PacedReplies replies{
      StatsSource{Sampler(SamplerPaths{tree.path("proc"), tree.path("sys"), tree.root()})},
      milliseconds(500), t0};

  const struct {
    int busy, idle;         // CPU counters written before the request
    milliseconds at;        // moment of the request after t0
    const char* cpu_field;  // the CPU usage the reply shows
    std::size_t measured;   // replies measured so far
  } steps[] = {
      // The first request is measured at once, however young the baseline.
      {1100, 3100, milliseconds(100), "50 %", 1},
      // 200 ms after that baseline: the same reply, although the counters moved.
      {1200, 3100, milliseconds(300), "50 %", 1},
      {1300, 3100, milliseconds(599), "50 %", 1},
      // 500 ms after the baseline: measured over everything since it (300 busy, 0 idle).
      {1300, 3100, milliseconds(600), "100 %", 2},
      // A new baseline at 600 ms: no ticks since, so no usage can be told.
      {1300, 3100, milliseconds(1100), "n/a", 3},
      {1310, 3190, milliseconds(1200), "n/a", 3},
      {1310, 3190, milliseconds(5000), "10 %", 4},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE("request at " + std::to_string(s.at.count()) + " ms");
    tree.write("proc/stat", cpu_line(s.busy, s.idle));
    const std::string reply = replies.reply_at(t0 + s.at);
    const auto fields = stats_protocol::split_fields(reply);
    ASSERT_EQ(fields.size(), kFieldCount) << reply;
    EXPECT_EQ(fields[0], s.cpu_field);
    EXPECT_EQ(replies.measured(), s.measured);
  }
}

}  // namespace
}  // namespace vigil::monitor
