// The reply measured on this very machine: every field must have the shape its label is laid
// out for, and the figures must agree with what the system itself reports.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "field_shapes.h"
#include "vigil/monitor/reply.h"
#include "vigil/monitor/stats_source.h"

namespace vigil::monitor {
namespace {

TEST(LiveMachine, EveryFieldHasTheShapeOfItsLabel) {
  StatsSource source{Sampler{}};
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  const std::string reply = source.next_reply();
  EXPECT_EQ(test_support::reply_shape_problems(reply), "") << reply;
}

TEST(LiveMachine, DriveTotalAgreesWithStatvfs) {
  const Sample s = Sampler{}.take();
  struct statvfs st {};
  ASSERT_EQ(::statvfs(".", &st), 0);
  ASSERT_TRUE(s.space.has_value());
  EXPECT_EQ(s.space->total, static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize);
  ASSERT_TRUE(s.drive.has_value());
  const std::string here = std::filesystem::canonical(".").string();
  EXPECT_EQ(here.compare(0, s.drive->size(), *s.drive), 0) << *s.drive << " does not hold " << here;
}

}  // namespace
}  // namespace vigil::monitor
