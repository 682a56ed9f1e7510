// The shapes of live reply fields (see field_shapes.h).
#include "field_shapes.h"

#include <filesystem>
#include <regex>

namespace vigil::test_support {

using monitor::Field;
using monitor::kFieldCount;

// Builds a regular expression for each reply field, suited to this machine, and matches a split
// reply against them, turning mismatches into text for a failing test. The checker compares the
// field count first and only then walks the list, because it uses each enum value as an index into
// the parts. The list is built afresh on each call.
std::vector<std::pair<Field, std::string>> live_field_shapes() {
  // After one to three digits each further group needs its comma, so 1,234.50 fits and 1234.50
  // does not.
  const std::string number = R"(\d{1,3}(,\d{3})*\.\d{2})";
  // With either path present the clock must be a number; "n/a" passes only where both are absent.
  const bool clock_known = std::filesystem::exists("/sys/devices/system/cpu/cpu0/cpufreq") ||
                           std::filesystem::exists("/proc/cpuinfo");
  const std::string rate = "^" + number + " (Bytes|KB|MB|GB)/s$";
  const std::string amount = "^" + number + " (Bytes|KB|MB|GB)$";
  const std::string megabytes = "^" + number + " MB$";
  const std::string percent = R"(^\d{1,3}%$)";
  return {
      {Field::CpuUsage, R"(^\d{1,3} %$)"},
      {Field::ClockSpeed, clock_known ? "^" + number + " MHz$" : "^(n/a|" + number + " MHz)$"},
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
}

std::string reply_shape_problems(const std::string& reply) {
  const std::vector<std::string> parts = stats_protocol::split_fields(reply);
  // Returning here keeps the indexing below within range.
  if (parts.size() != kFieldCount) {
    return std::to_string(parts.size()) + " fields in \"" + reply.substr(0, 200) + "\"";
  }
  std::string problems;
  for (const auto& [which, shape] : live_field_shapes()) {
    const std::string& text = parts[static_cast<std::size_t>(which)];
    if (!std::regex_match(text, std::regex(shape))) {
      // Each mismatch adds its own line, so one run shows them together; an empty result means
      // that the reply fits.
      problems.append("field ")
          .append(std::to_string(static_cast<int>(which)))
          .append(" is \"")
          .append(text)
          .append("\", expected ")
          .append(shape)
          .append("\n");
    }
  }
  return problems;
}

}  // namespace vigil::test_support
