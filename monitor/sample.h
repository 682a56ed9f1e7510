// One reading of the machine's figures at one instant: raw counters and sizes as the kernel gives
// them, before any delta or formatting. A plain struct; every figure that could not be read is
// empty, so a missing file shows as a placeholder field rather than a wrong number.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "proc_parse.h"

namespace vigil::monitor {

struct DriveSpace {
  std::uint64_t total = 0;      // bytes of the file system
  std::uint64_t unused = 0;     // bytes in no file (root's reserve included)
  std::uint64_t available = 0;  // bytes an ordinary user can still write
};

struct Sample {
  std::chrono::steady_clock::time_point taken{};

  std::optional<CpuTimes> cpu;
  std::optional<double> clock_mhz;

  // Interfaces other than the loopback one.
  std::optional<std::vector<NetInterface>> interfaces;

  MemoryInfo memory;

  std::optional<std::string> drive;  // mount point of the measured directory
  std::optional<DriveSpace> space;

  std::optional<std::string> host;
  std::optional<double> uptime_seconds;
  std::optional<std::string> load;
};

}  // namespace vigil::monitor
