// The monitor service's reply: sixteen text fields built from two Samples and joined by "|".
// Field order is the saver's label order: CPU usage, clock, a text line, send and receive rates,
// data sent and received, memory total/used/free/per cent, drive, drive total/free/used/per cent.
// Owns only pure functions; rates and CPU usage come from the deltas between the two samples,
// everything else from the later one.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "sample.h"
#include "vigil/protocol/stats_protocol.h"

namespace vigil::monitor {

enum class Field : std::size_t {
  CpuUsage,         // "12 %"
  ClockSpeed,       // "2,394.00 MHz"
  TextLine,         // "host - up 3 days, 04:12 - load 0.52 0.48 0.40"
  SendRate,         // "1.52 KB/s"
  ReceiveRate,      // "0.00 Bytes/s"
  DataSent,         // "3.20 GB"
  DataReceived,     // "120.50 MB"
  MemoryTotal,      // "7,821.45 MB"
  MemoryUsed,       // "2,100.00 MB"
  MemoryFree,       // "5,721.45 MB" (available, not merely unused)
  MemoryAvailable,  // "73%"
  Drive,            // "/"
  DriveTotal,       // "250,000.00 MB"
  DriveFree,        // "30,000.00 MB" (writable by the user)
  DriveUsed,        // "207,500.00 MB" (taken by files)
  DriveAvailable,   // "12%" (free of total)
};
// The reply is the stats protocol's: its field count, its fields and their join.
using stats_protocol::kFieldCount;
using ReplyFields = stats_protocol::Fields;
using stats_protocol::join_fields;

inline std::string& field(ReplyFields& f, Field which) {
  return f[static_cast<std::size_t>(which)];
}
inline const std::string& field(const ReplyFields& f, Field which) {
  return f[static_cast<std::size_t>(which)];
}

// Bytes moved between two readings of the interfaces, summed over interfaces present in both.
// An interface whose counter went down (it was re-created, or a counter wrapped) and one that
// appeared or vanished in between add nothing: a rate is never negative and never a leap.
struct NetDelta {
  std::uint64_t received = 0;
  std::uint64_t sent = 0;
};
NetDelta net_delta(const std::vector<NetInterface>& before, const std::vector<NetInterface>& after);

// Share of CPU time not idle between two readings, 0..100; nullopt when no time passed or the
// counters went back (a different boot).
std::optional<double> cpu_usage_percent(const CpuTimes& before, const CpuTimes& after);

// Host name, uptime and load average of a sample, joined by " - "; the parts that are missing are
// left out, and "n/a" stands for all of them missing.
std::string text_line(const Sample& s);

ReplyFields build_fields(const Sample& before, const Sample& after);

}  // namespace vigil::monitor
