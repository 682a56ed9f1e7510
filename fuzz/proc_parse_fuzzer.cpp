// Fuzz target of the monitor service's readers of /proc and /sys contents and of the reply it
// builds from them. The input is a set of file contents separated by NUL bytes (which those
// files never hold), in this order: /proc/stat before and after, /proc/net/dev before and
// after, /proc/meminfo, /proc/cpuinfo, scaling_cur_freq, /proc/uptime, /proc/loadavg,
// /proc/self/mountinfo, the measured directory, the host name, and a last part whose bytes
// give the seconds between the samples and the drive's sizes. Every parser also reads the whole
// input as one file.
// Properties: no content crashes a parser or the reply; what a parser gives stays in the range
// it promises (CPU usage 0..100, rates never negative, never more than the counters moved,
// byte counts in whole KiB, non-negative clock and uptime, three load figures); a mount point
// found holds the path; the reply is always sixteen fields.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "vigil/monitor/format.h"
#include "vigil/monitor/mount_table.h"
#include "vigil/monitor/proc_parse.h"
#include "vigil/monitor/reply.h"
#include "vigil/monitor/sample.h"

using namespace vigil::monitor;

namespace {

enum Part : std::size_t {
  kStatBefore,
  kStatAfter,
  kNetBefore,
  kNetAfter,
  kMeminfo,
  kCpuinfo,
  kKhz,
  kUptime,
  kLoadavg,
  kMountinfo,
  kPath,
  kHost,
  kNumbers,
  kPartCount
};

std::vector<std::string_view> split_parts(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  while (parts.size() + 1 < kPartCount) {
    const std::size_t nul = input.find('\0', pos);
    if (nul == std::string_view::npos) break;
    parts.push_back(input.substr(pos, nul - pos));
    pos = nul + 1;
  }
  parts.push_back(input.substr(std::min(pos, input.size())));
  parts.resize(kPartCount);
  return parts;
}

uint64_t read_u64(std::string_view bytes, std::size_t index) {
  uint64_t v = 0;
  if (bytes.size() >= (index + 1) * 8) std::memcpy(&v, bytes.data() + index * 8, 8);
  return v;
}

bool has_whole_percent(const std::string& f, std::string_view sign) {
  if (f == kMissing) return true;
  if (f.size() <= sign.size() || f.compare(f.size() - sign.size(), sign.size(), sign) != 0)
    return false;
  const std::string number = f.substr(0, f.size() - sign.size());
  if (number.empty() || number.size() > 3) return false;
  for (char c : number)
    if (c < '0' || c > '9') return false;
  return std::stoi(number) <= 100;
}

bool ends_with(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Every parser on one file's contents.
void parse_each(std::string_view text) {
  if (const auto cpu = parse_proc_stat(text)) {
    // The same reading twice: no time passed.
    FUZZ_CHECK(!cpu_usage_percent(*cpu, *cpu).has_value());
  }
  if (const auto net = parse_net_dev(text)) {
    for (const auto& i : *net) FUZZ_CHECK(!i.name.empty());
  }
  const MemoryInfo mem = parse_meminfo(text);
  if (mem.total) FUZZ_CHECK(*mem.total % 1024 == 0);
  if (mem.available) FUZZ_CHECK(*mem.available % 1024 == 0);
  if (const auto mhz = parse_cpuinfo_mhz(text)) FUZZ_CHECK(*mhz >= 0);
  parse_khz(text);
  if (const auto up = parse_uptime(text)) FUZZ_CHECK(*up >= 0);
  if (const auto load = parse_loadavg(text)) {
    std::size_t blanks = 0;
    for (char c : *load) blanks += c == ' ';
    FUZZ_CHECK(blanks == 2 && load->front() != ' ' && load->back() != ' ');
  }
  const auto mounts = parse_mount_points(text);
  for (const auto& m : mounts) FUZZ_CHECK(!m.empty() && m[0] == '/');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  parse_each(input);

  const auto parts = split_parts(input);
  for (std::size_t i = 0; i < kNumbers; ++i) parse_each(parts[i]);

  Sample before, after;
  before.cpu = parse_proc_stat(parts[kStatBefore]);
  after.cpu = parse_proc_stat(parts[kStatAfter]);
  if (before.cpu && after.cpu) {
    if (const auto usage = cpu_usage_percent(*before.cpu, *after.cpu)) {
      FUZZ_CHECK(*usage >= 0 && *usage <= 100);
    }
  }

  before.interfaces = parse_net_dev(parts[kNetBefore]);
  after.interfaces = parse_net_dev(parts[kNetAfter]);
  if (before.interfaces && after.interfaces) {
    const NetDelta d = net_delta(*before.interfaces, *after.interfaces);
    unsigned __int128 received = 0, sent = 0;
    for (const auto& i : *after.interfaces) {
      received += i.received;
      sent += i.sent;
    }
    FUZZ_CHECK(d.received <= received && d.sent <= sent);
    const NetDelta none = net_delta(*after.interfaces, {});
    FUZZ_CHECK(none.received == 0 && none.sent == 0);
  }

  after.memory = parse_meminfo(parts[kMeminfo]);
  if (const auto khz = parse_khz(parts[kKhz])) {
    after.clock_mhz = static_cast<double>(*khz) / 1000.0;
  } else {
    after.clock_mhz = parse_cpuinfo_mhz(parts[kCpuinfo]);
  }
  after.uptime_seconds = parse_uptime(parts[kUptime]);
  after.load = parse_loadavg(parts[kLoadavg]);

  const auto mounts = parse_mount_points(parts[kMountinfo]);
  const std::string path(parts[kPath]);
  if (const auto m = mount_point_for(path, mounts)) {
    bool listed = false;
    for (const auto& each : mounts) listed = listed || each == *m;
    FUZZ_CHECK(listed);
    FUZZ_CHECK(path.compare(0, m->size(), *m) == 0);
    FUZZ_CHECK(*m == "/" || path.size() == m->size() || path[m->size()] == '/');
    after.drive = *m;
  }
  if (!parts[kHost].empty()) after.host = std::string(parts[kHost]);

  const std::string_view numbers = parts[kNumbers];
  const uint64_t elapsed_ns = read_u64(numbers, 0);
  after.taken = before.taken + std::chrono::nanoseconds(static_cast<int64_t>(elapsed_ns >> 1));
  if (numbers.size() >= 32) {
    after.space = DriveSpace{read_u64(numbers, 1), read_u64(numbers, 2), read_u64(numbers, 3)};
  }

  const ReplyFields f = build_fields(before, after);
  const std::string reply = join_fields(f);
  std::size_t separators = 0;
  for (char c : reply) separators += c == '|';
  FUZZ_CHECK(separators == kFieldCount - 1);
  FUZZ_CHECK(has_whole_percent(field(f, Field::CpuUsage), " %"));
  FUZZ_CHECK(has_whole_percent(field(f, Field::MemoryAvailable), "%"));
  FUZZ_CHECK(has_whole_percent(field(f, Field::DriveAvailable), "%"));
  for (Field rate : {Field::SendRate, Field::ReceiveRate}) {
    const std::string& r = field(f, rate);
    FUZZ_CHECK(r == kMissing || (ends_with(r, "/s") && r[0] != '-'));
  }
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    FUZZ_CHECK(!f[i].empty());
    // Figures are never negative; the text line and the drive are free text.
    if (i != static_cast<std::size_t>(Field::TextLine) &&
        i != static_cast<std::size_t>(Field::Drive))
      FUZZ_CHECK(f[i][0] != '-');
  }
  return 0;
}
