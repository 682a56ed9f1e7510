// Tests of the mount table: parsing mountinfo lines and finding the mount point of a path.
#include "vigil/monitor/mount_table.h"

#include <gtest/gtest.h>

namespace vigil::monitor {
namespace {

// Covers the two steps that lead from a path to its mount point: parsing mountinfo text into a
// list in file order, then choosing the longest entry that covers the path.
TEST(ParseMountPoints, FifthFieldWithEscapesDecoded) {
  // The escapes are octal: \040 is a space and \134 a backslash. Lines without a fifth field, or
  // whose fifth field does not start with a slash, are left out.
  const std::string text =
      "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
      "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
      "40 28 0:50 / /mnt/my\\040disk rw - vfat /dev/sdb1 rw\n"
      "41 28 0:51 /sub /srv/back\\134slash rw - ext4 /dev/sdc1 rw\n"
      "garbage\n"
      "\n"
      "42 28 0:52 / relative rw - tmpfs tmpfs rw\n";
  const std::vector<std::string> expected{"/proc", "/", "/mnt/my disk", "/srv/back\\slash"};
  EXPECT_EQ(parse_mount_points(text), expected);
}

TEST(MountPointFor, LongestWholeComponentPrefix) {
  const std::vector<std::string> table{"/", "/home", "/home/user/data", "/mnt/my disk", "/proc"};
  // A prefix counts only if it ends at a slash or at the path's end: /home/user/database falls
  // back to /home, not to /home/user/data.
  const struct {
    const char* path;
    std::optional<std::string> expected;
  } cases[] = {
      {"/", "/"},
      {"/etc/passwd", "/"},
      {"/home", "/home"},
      {"/home/user", "/home"},
      {"/homes/x", "/"},
      {"/home/user/data/x/y", "/home/user/data"},
      {"/home/user/database", "/home"},
      {"/mnt/my disk/a", "/mnt/my disk"},
      {"relative/path", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(mount_point_for(c.path, table), c.expected) << c.path;
  EXPECT_EQ(mount_point_for("/home", {}), std::nullopt);
  // Without "/" in the table a path may have no mount point.
  EXPECT_EQ(mount_point_for("/home/x", {"/srv"}), std::nullopt);
}

}  // namespace
}  // namespace vigil::monitor
