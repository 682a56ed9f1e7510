// The mount table and the mount point holding a path (see mount_table.h).
#include "mount_table.h"

namespace vigil::monitor {

namespace {

// Collects the mount points of the table in file order, already unescaped, and then scans that
// whole list for the longest one holding a path. The comparison is by characters alone, so the
// path has to be absolute and canonical beforehand: one that goes through a symbolic link or ".."
// is matched as it is spelled.
bool is_octal(char c) { return c >= '0' && c <= '7'; }

std::string decode_escapes(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A backslash without three octal digits after it, as near the end of the text, is copied as
    // it stands.
    if (s[i] == '\\' && i + 3 < s.size() && is_octal(s[i + 1]) && is_octal(s[i + 2]) &&
        is_octal(s[i + 3])) {
      // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool holds(std::string_view mount, std::string_view path) {
  if (mount.empty() || mount[0] != '/') return false;
  // The component test below would look at the "h" of "/home" and reject it, since the root
  // already ends in its slash.
  if (mount == "/") return !path.empty() && path[0] == '/';
  if (path.substr(0, mount.size()) != mount) return false;
  return path.size() == mount.size() || path[mount.size()] == '/';
}

}  // namespace

std::vector<std::string> parse_mount_points(std::string_view mountinfo) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < mountinfo.size()) {
    std::size_t end = mountinfo.find('\n', pos);
    if (end == std::string_view::npos) end = mountinfo.size();
    const std::string_view line = mountinfo.substr(pos, end - pos);
    pos = end + 1;
    // mount-id parent-id major:minor root mount-point options ... - fstype source super-options
    std::size_t field = 0;
    std::size_t i = 0;
    std::string_view mount_point;
    while (i < line.size() && field <= 4) {
      while (i < line.size() && line[i] == ' ') ++i;
      const std::size_t start = i;
      while (i < line.size() && line[i] != ' ') ++i;
      if (i == start) break;
      if (field == 4) mount_point = line.substr(start, i - start);
      ++field;
    }
    // Decoding waits until the field is cut out, because a decoded blank in the line would split
    // the mount point in two.
    if (!mount_point.empty() && mount_point[0] == '/') out.push_back(decode_escapes(mount_point));
  }
  return out;
}

std::optional<std::string> mount_point_for(std::string_view path,
                                           const std::vector<std::string>& mount_points) {
  const std::string* best = nullptr;
  for (const auto& m : mount_points) {
    if (!holds(m, path)) continue;
    // Two holders of equal length are the same text, both being prefixes of one path, so a
    // directory mounted over twice gives the same answer.
    if (best == nullptr || m.size() >= best->size()) best = &m;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

}  // namespace vigil::monitor
