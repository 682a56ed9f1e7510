// Sampler: reads /proc, /sys and statvfs into a Sample (see sampler.h).
#include "sampler.h"

#include <sys/statvfs.h>

#include <cerrno>

#include <system_error>

#include "mount_table.h"
#include "vigil/platform/posix.h"

namespace vigil::monitor {

namespace {

// Whole contents of a file, or nullopt when it cannot be opened or read (missing, a directory,
// no permission). Files under /proc report size 0, so they are read to their end, not by size.
// Plain read(2) rather than iostreams: a stream reading a directory throws from deep inside.
std::optional<std::string> read_file(const std::filesystem::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return text;
}

bool is_cpu_dir_name(const std::string& name) {
  if (name.size() < 4 || name.compare(0, 3, "cpu") != 0) return false;
  for (std::size_t i = 3; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

}  // namespace

Sampler::Sampler(SamplerPaths paths) : paths_(std::move(paths)) {}

Sample Sampler::take() const {
  Sample s;
  s.taken = std::chrono::steady_clock::now();

  if (auto text = read_file(paths_.proc / "stat")) s.cpu = parse_proc_stat(*text);
  s.clock_mhz = read_clock_mhz();

  if (auto text = read_file(paths_.proc / "net" / "dev")) {
    if (auto all = parse_net_dev(*text)) {
      std::vector<NetInterface> kept;
      for (auto& i : *all)
        if (i.name != "lo") kept.push_back(std::move(i));
      s.interfaces = std::move(kept);
    }
  }

  if (auto text = read_file(paths_.proc / "meminfo")) s.memory = parse_meminfo(*text);

  read_drive(s);

  if (auto text = read_file(paths_.proc / "sys" / "kernel" / "hostname")) {
    std::string host = *text;
    while (!host.empty() && (host.back() == '\n' || host.back() == ' ')) host.pop_back();
    if (!host.empty()) s.host = std::move(host);
  }
  if (auto text = read_file(paths_.proc / "uptime")) s.uptime_seconds = parse_uptime(*text);
  if (auto text = read_file(paths_.proc / "loadavg")) s.load = parse_loadavg(*text);
  return s;
}

// Average current clock of the CPUs that cpufreq reports on; without cpufreq (virtual machines,
// some containers) the average "cpu MHz" of /proc/cpuinfo.
std::optional<double> Sampler::read_clock_mhz() const {
  std::error_code ec;
  const auto cpu_root = paths_.sys / "devices" / "system" / "cpu";
  double sum_khz = 0;
  unsigned count = 0;
  for (std::filesystem::directory_iterator it(cpu_root, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (!is_cpu_dir_name(it->path().filename().string())) continue;
    const auto text = read_file(it->path() / "cpufreq" / "scaling_cur_freq");
    if (!text) continue;
    if (const auto khz = parse_khz(*text)) {
      sum_khz += static_cast<double>(*khz);
      ++count;
    }
  }
  if (count > 0) return sum_khz / count / 1000.0;
  if (auto text = read_file(paths_.proc / "cpuinfo")) return parse_cpuinfo_mhz(*text);
  return std::nullopt;
}

void Sampler::read_drive(Sample& s) const {
  std::error_code ec;
  const auto where = std::filesystem::canonical(paths_.directory, ec);
  if (ec) return;

  if (auto text = read_file(paths_.proc / "self" / "mountinfo")) {
    s.drive = mount_point_for(where.string(), parse_mount_points(*text));
    // In a chroot whose root is no mount point of its own, no listed mount holds the path:
    // it lives on the file system of this process's root, which is "/" as seen from here.
    if (!s.drive) s.drive = "/";
  }

  struct statvfs st {};
  if (::statvfs(where.c_str(), &st) != 0) return;
  const std::uint64_t unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
  DriveSpace space;
  space.total = static_cast<std::uint64_t>(st.f_blocks) * unit;
  space.unused = static_cast<std::uint64_t>(st.f_bfree) * unit;
  space.available = static_cast<std::uint64_t>(st.f_bavail) * unit;
  s.space = space;
}

}  // namespace vigil::monitor
