// The mount table of /proc/self/mountinfo and the question "on which mount point does this path
// live?", which names the current drive in the monitor service's reply.
// Owns only pure functions; the Sampler reads the file and canonicalises the path.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vigil::monitor {

// Mount points of a mountinfo text in file order, with the kernel's octal escapes ("\040" for a
// blank, "\011", "\012", "\134") decoded. Malformed lines are skipped.
std::vector<std::string> parse_mount_points(std::string_view mountinfo);

// The mount point that holds the absolute path `path`: the longest one that equals the path or is
// a whole-component prefix of it ("/home" holds "/home/x", not "/homes").
// nullopt when none holds it.
std::optional<std::string> mount_point_for(std::string_view path,
                                           const std::vector<std::string>& mount_points);

}  // namespace vigil::monitor
