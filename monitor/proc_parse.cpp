// Parsers of the kernel's text files read by the monitor service (see proc_parse.h).
#include "proc_parse.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace vigil::monitor {

namespace {

// The blank- or tab-separated words of a line, read one at a time: views into the line, no
// copies and no allocation. The kernel's files are read every second and most lines are
// rejected on their first word, so nothing past the words a parser asks for is looked at.
class Words {
 public:
  explicit Words(std::string_view line) : rest_(line) {}

  // The next word; empty when the line has no more.
  std::string_view next() {
    std::size_t i = 0;
    while (i < rest_.size() && is_blank(rest_[i])) ++i;
    const std::size_t start = i;
    while (i < rest_.size() && !is_blank(rest_[i])) ++i;
    const std::string_view word = rest_.substr(start, i - start);
    rest_.remove_prefix(i);
    return word;
  }

  // Fills out with up to out.size() next words; gives how many there were.
  template <std::size_t N>
  std::size_t take(std::array<std::string_view, N>& out) {
    std::size_t n = 0;
    while (n < N) {
      const std::string_view w = next();
      if (w.empty()) break;
      out[n++] = w;
    }
    return n;
  }

 private:
  static bool is_blank(char c) { return c == ' ' || c == '\t'; }
  std::string_view rest_;
};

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
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<CpuTimes> parse_proc_stat(std::string_view text) {
  std::optional<CpuTimes> result;
  for_each_line(text, [&](std::string_view line) {
    if (result) return;
    Words words(line);
    if (words.next() != "cpu") return;
    // user nice system idle iowait irq softirq steal [guest guest_nice]; older kernels have
    // fewer columns, at least the first four.
    std::array<std::string_view, 8> w;
    const std::size_t columns = words.take(w);
    if (columns < 4) return;
    CpuTimes t;
    for (std::size_t i = 0; i < columns; ++i) {
      const auto v = to_u64(w[i]);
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
    // Receive: bytes packets errs drop fifo frame compressed multicast; transmit: bytes ...
    std::array<std::string_view, 9> w;
    if (name.empty() || Words(line.substr(colon + 1)).take(w) < w.size()) return;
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
    Words words(line);
    std::array<std::string_view, 3> w;
    if (words.take(w) != 3 || !words.next().empty() || w[2] != "kB") return;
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
  const auto first = Words(trim(text)).next();
  if (first.empty()) return std::nullopt;
  const auto v = to_double(first);
  if (!v || !(*v >= 0)) return std::nullopt;
  return v;
}

std::optional<std::string> parse_loadavg(std::string_view text) {
  std::array<std::string_view, 3> w;
  if (Words(trim(text)).take(w) < 3) return std::nullopt;
  for (std::size_t i = 0; i < 3; ++i)
    if (!to_double(w[i])) return std::nullopt;
  return std::string(w[0]) + ' ' + std::string(w[1]) + ' ' + std::string(w[2]);
}

}  // namespace vigil::monitor
