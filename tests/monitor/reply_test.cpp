// Tests of the reply built from two samples: deltas, clamping, placeholders, field order.
#include "vigil/monitor/reply.h"

#include <gtest/gtest.h>

namespace vigil::monitor {
namespace {

using std::chrono::seconds;

// Checks how two samples turn into a reply: differences between their counters give the rates and
// the CPU usage, while the later sample alone supplies amounts, sizes and texts. The helpers for
// the differences are tested by themselves first, then build_fields as a whole. Those later tests
// mostly start from copies of full_sample and change just what the case needs.
TEST(NetDelta, CountsOnlyInterfacesPresentInBothWithCountersGoingUp) {
  using L = std::vector<NetInterface>;
  const struct {
    const char* what;
    L before, after;
    // Interfaces are paired by name, and each direction is judged separately. In "counter reset"
    // the received count falls from 1000 to 10 and adds 0, while the sent count still adds its
    // 1000. A wrapped counter looks like a reset and adds 0 too.
    std::uint64_t received, sent;
  } cases[] = {
      {"one interface", {{"eth0", 100, 50}}, {{"eth0", 1124, 60}}, 1024, 10},
      {"summed", {{"eth0", 0, 0}, {"wlan0", 10, 10}}, {{"eth0", 5, 6}, {"wlan0", 20, 30}}, 15, 26},
      {"counter reset", {{"eth0", 1000, 1000}}, {{"eth0", 10, 2000}}, 0, 1000},
      {"64-bit wrap", {{"eth0", UINT64_MAX - 5, 0}}, {{"eth0", 3, 0}}, 0, 0},
      {"interface vanished", {{"eth0", 0, 0}, {"usb0", 0, 0}}, {{"eth0", 7, 7}}, 7, 7},
      {"interface appeared", {{"eth0", 0, 0}}, {{"eth0", 1, 1}, {"ppp0", 900, 900}}, 1, 1},
      {"order changed", {{"a", 1, 1}, {"b", 2, 2}}, {{"b", 4, 4}, {"a", 2, 2}}, 3, 3},
      {"nothing", {}, {}, 0, 0},
  };
  for (const auto& c : cases) {
    const NetDelta d = net_delta(c.before, c.after);
    EXPECT_EQ(d.received, c.received) << c.what;
    EXPECT_EQ(d.sent, c.sent) << c.what;
  }
}

TEST(CpuUsagePercent, BusyShareOfElapsedTicks) {
  const struct {
    const char* what;
    CpuTimes before, after;
    // CpuTimes holds idle, then total. When idle steps back from 100 to 90 while the total gains
    // 100, the idle gain counts as 0, giving 100 percent and not 110. A total that did not grow
    // gives no answer, which also avoids dividing by zero.
    std::optional<double> expected;
  } cases[] = {
      {"half busy", {0, 0}, {50, 100}, 50.0},
      {"all idle", {100, 200}, {300, 400}, 0.0},
      {"all busy", {100, 200}, {100, 400}, 100.0},
      {"iowait stepped back", {100, 200}, {90, 300}, 100.0},
      {"no ticks passed", {100, 200}, {100, 200}, std::nullopt},
      {"counters went back", {100, 200}, {10, 20}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(cpu_usage_percent(c.before, c.after), c.expected) << c.what;
}

// A sample with its figures filled in, for tests to copy and alter. The moment it was taken is not
// set here, so tests derive the later moment from the earlier one. Memory lists total, then
// available; drive space lists total, unused, then available to the user.
Sample full_sample() {
  Sample s;
  s.cpu = CpuTimes{1000, 2000};
  s.clock_mhz = 2394.0;
  s.interfaces = std::vector<NetInterface>{{"eth0", 1000, 2000}};
  s.memory = {8192ull * 1024 * 1024, 2048ull * 1024 * 1024};
  s.drive = "/";
  // 12,500 MB reserved for root: unused but not free for the user
  s.space = DriveSpace{250000ull * 1024 * 1024, 42500ull * 1024 * 1024, 30000ull * 1024 * 1024};
  s.host = "box";
  s.uptime_seconds = 3 * 86400 + 4 * 3600 + 12 * 60;
  s.load = "0.52 0.48 0.40";
  return s;
}

TEST(BuildFields, AllSixteenFromTwoSamples) {
  Sample before = full_sample();
  Sample after = full_sample();
  after.taken = before.taken + seconds(2);
  // 400 ticks passed and 300 of them were idle, so 100 / 400 gives 25 %.
  after.cpu = CpuTimes{1300, 2400};
  after.interfaces =
      std::vector<NetInterface>{{"eth0", 1000 + 2 * 1559, 2000 + 3 * 1024 * 1024 * 2}};
  // Rates divide by the two seconds: 3118 received bytes become 1559 a second, or 1.52 KB/s.
  // Amounts are the later counters themselves: 4118 bytes are 4.02 KB. Drive use subtracts the
  // unused space, 250,000 - 42,500 = 207,500 MB, while the percentage takes the user's share,
  // 30,000 / 250,000 = 12%.
  EXPECT_EQ(join_fields(build_fields(before, after)),
            "25 %|2,394.00 MHz|box - up 3 days, 04:12 - load 0.52 0.48 0.40|3.00 MB/s|1.52 KB/s|"
            "6.00 MB|4.02 KB|8,192.00 MB|6,144.00 MB|2,048.00 MB|25%|/|250,000.00 MB|30,000.00 MB|"
            "207,500.00 MB|12%");
}

TEST(BuildFields, EveryMissingFigureIsAPlaceholder) {
  // Default samples carry no figures, so a zero in place of "n/a" would pass off an unknown as a
  // measurement.
  const ReplyFields f = build_fields(Sample{}, Sample{});
  for (std::size_t i = 0; i < kFieldCount; ++i) EXPECT_EQ(f[i], "n/a") << "field " << i;
}

TEST(BuildFields, PartialFiguresAndOddValues) {
  Sample before = full_sample();
  Sample after = full_sample();
  after.taken = before.taken;                        // no time passed: no rate, totals still known
  after.memory.available = *after.memory.total * 2;  // available beyond total: clamp
  after.space = DriveSpace{0, 0, 0};                 // e.g. a pseudo file system
  after.host.reset();
  after.load.reset();
  // Usage needs the counters of both samples, so losing the earlier one is enough to lose the
  // field.
  before.cpu.reset();
  const ReplyFields f = build_fields(before, after);
  EXPECT_EQ(field(f, Field::CpuUsage), "n/a");
  // A missing host or load takes its " - " along, leaving no stray separator.
  EXPECT_EQ(field(f, Field::TextLine), "up 3 days, 04:12");
  EXPECT_EQ(field(f, Field::SendRate), "n/a");
  EXPECT_EQ(field(f, Field::ReceiveRate), "n/a");
  // The amount comes from the later sample alone, 2000 / 1024 = 1.95 KB, so it survives the
  // missing interval.
  EXPECT_EQ(field(f, Field::DataSent), "1.95 KB");
  EXPECT_EQ(field(f, Field::DataReceived), "1,000.00 Bytes");
  // With available held to the total, used becomes 0 instead of an unsigned value below zero.
  EXPECT_EQ(field(f, Field::MemoryUsed), "0.00 MB");
  EXPECT_EQ(field(f, Field::MemoryFree), "8,192.00 MB");
  EXPECT_EQ(field(f, Field::MemoryAvailable), "100%");
  EXPECT_EQ(field(f, Field::DriveTotal), "0.00 MB");
  EXPECT_EQ(field(f, Field::DriveUsed), "0.00 MB");
  // Sizes of zero are known figures, but a share of zero has no meaning.
  EXPECT_EQ(field(f, Field::DriveAvailable), "n/a");

  // Memory without MemAvailable: only the total is known.
  after.memory.available.reset();
  const ReplyFields g = build_fields(before, after);
  EXPECT_EQ(field(g, Field::MemoryTotal), "8,192.00 MB");
  EXPECT_EQ(field(g, Field::MemoryUsed), "n/a");
  EXPECT_EQ(field(g, Field::MemoryAvailable), "n/a");
}

TEST(BuildFields, SeparatorsInTextsNeverShiftFields) {
  Sample before = full_sample();
  Sample after = full_sample();
  after.taken = before.taken + seconds(1);
  after.host = "odd|host";
  after.drive = "/mnt/a|b";
  // Joining and splitting again proves the point: the two bars in the texts, if left in, would
  // make eighteen parts and move the later fields.
  const auto parts = stats_protocol::split_fields(join_fields(build_fields(before, after)));
  ASSERT_EQ(parts.size(), kFieldCount);
  EXPECT_EQ(parts[static_cast<std::size_t>(Field::TextLine)],
            "odd\u00A6host - up 3 days, 04:12 - load 0.52 0.48 0.40");
  EXPECT_EQ(parts[static_cast<std::size_t>(Field::Drive)], "/mnt/a\u00A6b");
  EXPECT_EQ(parts[static_cast<std::size_t>(Field::DriveAvailable)], "12%");
}

}  // namespace
}  // namespace vigil::monitor
