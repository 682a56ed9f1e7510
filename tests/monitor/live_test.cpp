// The reply measured on this very machine: every field must have the shape its label is laid
// out for, and the figures must agree with what the system itself reports.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "reply.hpp"
#include "stats_source.hpp"

namespace vigil::monitor {
namespace {

const std::string kNumber = R"(\d{1,3}(,\d{3})*\.\d{2})";

TEST(LiveMachine, EveryFieldHasTheShapeOfItsLabel) {
  StatsSource source{Sampler{}};
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  const std::string reply = source.next_reply();

  std::vector<std::string> parts(1);
  for (char c : reply) {
    if (c == '|')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  ASSERT_EQ(parts.size(), kFieldCount) << reply;

  const bool clock_known = std::filesystem::exists("/sys/devices/system/cpu/cpu0/cpufreq") ||
                           std::filesystem::exists("/proc/cpuinfo");
  const std::string rate = "^" + kNumber + " (Bytes|KB|MB|GB)/s$";
  const std::string amount = "^" + kNumber + " (Bytes|KB|MB|GB)$";
  const std::string megabytes = "^" + kNumber + " MB$";
  const std::string percent = R"(^\d{1,3}%$)";
  const std::vector<std::pair<Field, std::string>> shapes{
      {Field::CpuUsage, R"(^\d{1,3} %$)"},
      {Field::ClockSpeed, clock_known ? "^" + kNumber + " MHz$" : "^(n/a|" + kNumber + " MHz)$"},
      {Field::TextLine, R"(^.+ - up (\d[\d,]* days?, )?\d\d:\d\d - load \S+ \S+ \S+$)"},
      {Field::SendRate, rate},
      {Field::ReceiveRate, rate},
      {Field::DataSent, amount},
      {Field::DataReceived, amount},
      {Field::MemoryTotal, megabytes},
      {Field::MemoryUsed, megabytes},
      {Field::MemoryFree, megabytes},
      {Field::MemoryAvailable, percent},
      {Field::Drive, "^/.*$"},
      {Field::DriveTotal, megabytes},
      {Field::DriveFree, megabytes},
      {Field::DriveUsed, megabytes},
      {Field::DriveAvailable, percent},
  };
  for (const auto& [which, shape] : shapes) {
    const std::string& text = parts[static_cast<std::size_t>(which)];
    EXPECT_TRUE(std::regex_match(text, std::regex(shape)))
        << "field " << static_cast<int>(which) << " is \"" << text << "\", expected " << shape;
  }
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
