// Parsers of the kernel's text files read by the monitor service (see proc_parse.hpp).
#include "proc_parse.hpp"

#include <algorithm>
#include <charconv>

namespace vigil::monitor {

namespace {

// Splits at blanks and tabs, dropping empty pieces.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// Calls f(line) for every line, without the line end.
template <typename F>
void for_each_line(std::string_view text, F&& f) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    f(text.substr(pos, end - pos));
    pos = end + 1;
  }
}

std::optional<std::uint64_t> to_u64(std::string_view s) {
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<double> to_double(std::string_view s) {
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<CpuTimes> parse_proc_stat(std::string_view text) {
  std::optional<CpuTimes> result;
  for_each_line(text, [&](std::string_view line) {
    if (result) return;
    const auto w = words(line);
    if (w.empty() || w[0] != "cpu") return;
    // user nice system idle iowait irq softirq steal [guest guest_nice]; older kernels have
    // fewer columns, at least the first four.
    if (w.size() < 5) return;
    CpuTimes t;
    const std::size_t columns = std::min<std::size_t>(w.size() - 1, 8);
    for (std::size_t i = 0; i < columns; ++i) {
      const auto v = to_u64(w[1 + i]);
      if (!v) return;
      t.total += *v;
      if (i == 3 || i == 4) t.idle += *v;
    }
    result = t;
  });
  return result;
}

std::optional<std::vector<NetInterface>> parse_net_dev(std::string_view text) {
  bool header = false;
  std::vector<NetInterface> out;
  for_each_line(text, [&](std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
      if (line.find('|') != std::string_view::npos) header = true;
      return;
    }
    const auto name = trim(line.substr(0, colon));
    const auto w = words(line.substr(colon + 1));
    // Receive: bytes packets errs drop fifo frame compressed multicast; transmit: bytes ...
    if (name.empty() || w.size() < 9) return;
    const auto rx = to_u64(w[0]);
    const auto tx = to_u64(w[8]);
    if (!rx || !tx) return;
    out.push_back(NetInterface{std::string(name), *rx, *tx});
  });
  if (!header) return std::nullopt;
  return out;
}

MemoryInfo parse_meminfo(std::string_view text) {
  MemoryInfo info;
  for_each_line(text, [&](std::string_view line) {
    const auto w = words(line);
    if (w.size() != 3 || w[2] != "kB") return;
    const auto kb = to_u64(w[1]);
    if (!kb || *kb > UINT64_MAX / 1024) return;
    if (w[0] == "MemTotal:") info.total = *kb * 1024;
    if (w[0] == "MemAvailable:") info.available = *kb * 1024;
  });
  return info;
}

std::optional<double> parse_cpuinfo_mhz(std::string_view text) {
  double sum = 0;
  unsigned count = 0;
  for_each_line(text, [&](std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || trim(line.substr(0, colon)) != "cpu MHz") return;
    const auto v = to_double(trim(line.substr(colon + 1)));
    if (!v || !(*v >= 0)) return;
    sum += *v;
    ++count;
  });
  if (count == 0) return std::nullopt;
  return sum / count;
}

std::optional<std::uint64_t> parse_khz(std::string_view text) { return to_u64(trim(text)); }

std::optional<double> parse_uptime(std::string_view text) {
  const auto w = words(trim(text));
  if (w.empty()) return std::nullopt;
  const auto v = to_double(w[0]);
  if (!v || !(*v >= 0)) return std::nullopt;
  return v;
}

std::optional<std::string> parse_loadavg(std::string_view text) {
  const auto w = words(trim(text));
  if (w.size() < 3) return std::nullopt;
  for (std::size_t i = 0; i < 3; ++i)
    if (!to_double(w[i])) return std::nullopt;
  return std::string(w[0]) + ' ' + std::string(w[1]) + ' ' + std::string(w[2]);
}

}  // namespace vigil::monitor
