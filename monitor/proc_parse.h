// Parsers of the kernel's text files that the monitor service reads: /proc/stat, /proc/net/dev,
// /proc/meminfo, /proc/cpuinfo, cpufreq's scaling_cur_freq, /proc/uptime, /proc/loadavg.
// Owns only pure functions from a file's contents to numbers; reading files is the Sampler's job.
// A parser gives std::nullopt when the contents do not hold the figure, never a made-up value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vigil::monitor {

// CPU time counters of the summary "cpu" line of /proc/stat, in clock ticks.
struct CpuTimes {
  std::uint64_t idle = 0;   // idle + iowait
  std::uint64_t total = 0;  // user + nice + system + idle + iowait + irq + softirq + steal
};

// The "cpu " line of /proc/stat. Guest time is already counted in user time and is not added.
std::optional<CpuTimes> parse_proc_stat(std::string_view text);

// One interface line of /proc/net/dev.
struct NetInterface {
  std::string name;
  std::uint64_t received = 0;  // bytes
  std::uint64_t sent = 0;      // bytes
};

// All interfaces of /proc/net/dev (the loopback one included), in file order. Malformed lines are
// skipped; nullopt when the text has no header, i.e. is not that file at all.
std::optional<std::vector<NetInterface>> parse_net_dev(std::string_view text);

// MemTotal and MemAvailable of /proc/meminfo, in bytes.
struct MemoryInfo {
  std::optional<std::uint64_t> total;
  std::optional<std::uint64_t> available;
};
MemoryInfo parse_meminfo(std::string_view text);

// Average of the "cpu MHz" lines of /proc/cpuinfo.
std::optional<double> parse_cpuinfo_mhz(std::string_view text);

// A cpufreq scaling_cur_freq file: one number of kHz.
std::optional<std::uint64_t> parse_khz(std::string_view text);

// /proc/uptime: seconds since boot (the first number).
std::optional<double> parse_uptime(std::string_view text);

// /proc/loadavg: the three load averages as the kernel writes them, joined by blanks
// ("0.52 0.48 0.40").
std::optional<std::string> parse_loadavg(std::string_view text);

}  // namespace vigil::monitor
