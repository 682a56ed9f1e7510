// The monitor service's reply fields (see reply.h).
#include "reply.h"

#include <algorithm>
#include <map>

#include "format.h"

namespace vigil::monitor {

// Turns two samples into the formatted fields of one reply. CPU usage and the network rates are
// differences between the samples, so they need both; the other fields come from the later sample
// alone. A figure that cannot be worked out becomes kMissing in its own field and does not hold up
// the rest. The fill functions write kMissing first and return early when data is lacking, so a
// new early return must come after those assignments.
NetDelta net_delta(const std::vector<NetInterface>& before,
                   const std::vector<NetInterface>& after) {
  std::map<std::string, const NetInterface*> earlier;
  for (const auto& i : before) earlier[i.name] = &i;
  NetDelta d;
  for (const auto& now : after) {
    const auto it = earlier.find(now.name);
    if (it == earlier.end()) continue;
    const NetInterface& then = *it->second;
    if (now.received >= then.received) d.received += now.received - then.received;
    if (now.sent >= then.sent) d.sent += now.sent - then.sent;
  }
  return d;
}

// The counters only mean something as differences. If total goes from 1000 to 1100 and idle from
// 800 to 870, 30 of 100 ticks were busy, which gives 30 percent. A total that stood still or went
// back gives nullopt, which also keeps the unsigned subtraction from wrapping and the division
// from having a zero divisor.
std::optional<double> cpu_usage_percent(const CpuTimes& before, const CpuTimes& after) {
  if (after.total <= before.total) return std::nullopt;
  const double total = static_cast<double>(after.total - before.total);
  // iowait, part of idle, is known to step back on some kernels: clamp rather than trust it.
  const double idle = static_cast<double>(after.idle) - static_cast<double>(before.idle);
  // If idle steps back by 5 while total grows by 100, busy would be 105; the clamp makes it 100.
  const double busy = std::clamp(total - idle, 0.0, total);
  return busy / total * 100.0;
}

// Absent parts are left out together with their separator, so a sample with only a host and a load
// gives "host - load ...".
std::string text_line(const Sample& s) {
  std::string out;
  auto add = [&out](const std::string& part) {
    if (!out.empty()) out += " - ";
    out += part;
  };
  if (s.host) add(*s.host);
  if (s.uptime_seconds) add(format_uptime(*s.uptime_seconds));
  if (s.load) add("load " + *s.load);
  if (out.empty()) return std::string(kMissing);
  return clean_field(out);
}

namespace {

double seconds_between(const Sample& before, const Sample& after) {
  return std::chrono::duration<double>(after.taken - before.taken).count();
}

// The caller must rule out a whole of zero.
double percent_of(std::uint64_t part, std::uint64_t whole) {
  return static_cast<double>(part) / static_cast<double>(whole) * 100.0;
}

void fill_network(ReplyFields& f, const Sample& before, const Sample& after) {
  const std::string missing(kMissing);
  field(f, Field::SendRate) = missing;
  field(f, Field::ReceiveRate) = missing;
  field(f, Field::DataSent) = missing;
  field(f, Field::DataReceived) = missing;
  if (!after.interfaces) return;

  // Summing as double keeps large counters from wrapping around, at the cost of exactness beyond
  // 2^53 bytes.
  double sent = 0, received = 0;
  for (const auto& i : *after.interfaces) {
    sent += static_cast<double>(i.sent);
    received += static_cast<double>(i.received);
  }
  field(f, Field::DataSent) = format_amount(sent);
  field(f, Field::DataReceived) = format_amount(received);

  const double seconds = seconds_between(before, after);
  // The totals are already filled in at this point, so without an earlier sample or a positive
  // span only the two rates stay missing.
  if (!before.interfaces || !(seconds > 0)) return;
  const NetDelta d = net_delta(*before.interfaces, *after.interfaces);
  // 3000 bytes more sent over 2 seconds makes a rate of 1500 bytes per second.
  field(f, Field::SendRate) = format_rate(static_cast<double>(d.sent) / seconds);
  field(f, Field::ReceiveRate) = format_rate(static_cast<double>(d.received) / seconds);
}

void fill_memory(ReplyFields& f, const MemoryInfo& m) {
  const std::string missing(kMissing);
  field(f, Field::MemoryTotal) =
      m.total ? format_megabytes(static_cast<double>(*m.total)) : missing;
  field(f, Field::MemoryUsed) = missing;
  field(f, Field::MemoryFree) = missing;
  field(f, Field::MemoryAvailable) = missing;
  if (!m.total || !m.available || *m.total == 0) return;
  // Capping available at the total keeps the unsigned subtraction below from wrapping. With a
  // total of 8000 and 2000 available, used is 6000, free 2000 and the percentage 25.
  const std::uint64_t available = std::min(*m.available, *m.total);
  field(f, Field::MemoryUsed) = format_megabytes(static_cast<double>(*m.total - available));
  field(f, Field::MemoryFree) = format_megabytes(static_cast<double>(available));
  field(f, Field::MemoryAvailable) = format_percent(percent_of(available, *m.total));
}

void fill_drive(ReplyFields& f, const Sample& s) {
  const std::string missing(kMissing);
  field(f, Field::Drive) = s.drive ? clean_field(*s.drive) : missing;
  field(f, Field::DriveTotal) = missing;
  field(f, Field::DriveFree) = missing;
  field(f, Field::DriveUsed) = missing;
  field(f, Field::DriveAvailable) = missing;
  // The drive's name is set independently of its space, so a drive whose space is unknown is still
  // named.
  if (!s.space) return;
  const std::uint64_t total = s.space->total;
  const std::uint64_t unused = std::min(s.space->unused, total);
  // The two caps enforce available <= unused <= total. With 100, 40 and 35, used is 60, free 35
  // and the percentage 35.
  const std::uint64_t available = std::min(s.space->available, unused);
  field(f, Field::DriveTotal) = format_megabytes(static_cast<double>(total));
  // Free is what the user can still write; used is what files take, as df counts it. The two
  // need not add up to the total: root's reserve (and on some file systems more) is neither.
  field(f, Field::DriveFree) = format_megabytes(static_cast<double>(available));
  field(f, Field::DriveUsed) = format_megabytes(static_cast<double>(total - unused));
  // A file system reporting a total of zero shows zero sizes but no percentage.
  if (total > 0) field(f, Field::DriveAvailable) = format_percent(percent_of(available, total));
}

}  // namespace

// The order of the arguments matters: with the samples swapped, the CPU usage and the rates would
// go missing, and the remaining fields would describe the older moment.
ReplyFields build_fields(const Sample& before, const Sample& after) {
  ReplyFields f;
  std::optional<double> usage;
  if (before.cpu && after.cpu) usage = cpu_usage_percent(*before.cpu, *after.cpu);
  field(f, Field::CpuUsage) = usage ? format_cpu_usage(*usage) : std::string(kMissing);
  field(f, Field::ClockSpeed) =
      after.clock_mhz ? format_mhz(*after.clock_mhz) : std::string(kMissing);
  field(f, Field::TextLine) = text_line(after);
  fill_network(f, before, after);
  fill_memory(f, after.memory);
  fill_drive(f, after);
  return f;
}

}  // namespace vigil::monitor
