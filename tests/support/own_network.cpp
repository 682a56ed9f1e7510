// Entering a network namespace of the test's own: unshare(CLONE_NEWNET) as root, or together
// with a user namespace (mapping the caller's uid and gid) where that is refused; then "lo" up
// and the extra address as the alias "lo:1", through the classic interface ioctls. The
// machine's first address (what an object bound without an address takes) is looked up before
// and, when it is not a loopback one, added as "lo:2", so that binding it works in here too.
#include "vigil/tests/support/own_network.h"

#include "vigil/platform/posix.h"
#include "vigil/platform/winsock.h"
#include "vigil/tests/support/machine_address.h"

#include <sched.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vigil::test_support {

namespace {

bool write_file(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

std::string failed(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::string set_up(int fd, const char* name, const char* address) {
  ifreq r{};
  std::strncpy(r.ifr_name, name, IFNAMSIZ - 1);
  if (address) {
    auto* a = reinterpret_cast<sockaddr_in*>(&r.ifr_addr);
    a->sin_family = AF_INET;
    inet_pton(AF_INET, address, &a->sin_addr);
    if (ioctl(fd, SIOCSIFADDR, &r) != 0) return failed("SIOCSIFADDR");
  }
  if (ioctl(fd, SIOCGIFFLAGS, &r) != 0) return failed("SIOCGIFFLAGS");
  r.ifr_flags |= IFF_UP;
  if (ioctl(fd, SIOCSIFFLAGS, &r) != 0) return failed("SIOCSIFFLAGS");
  return {};
}

// True for an address the namespace has anyway: the loopback net (127/8 is on "lo") and the
// extra address.
bool already_in_own_network(const std::string& dotted) {
  in_addr a{};
  if (inet_pton(AF_INET, dotted.c_str(), &a) != 1) return true;  // nothing to add
  return (ntohl(a.s_addr) >> 24) == 127 || dotted == kOwnExtraAddress;
}

}  // namespace

std::string enter_own_network() {
  // Looked up while the machine's network (and name service) is still reachable.
  const std::string first = machine_first_address();
  if (unshare(CLONE_NEWNET) != 0) {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return failed("unshare");
    write_file("/proc/self/setgroups", "deny");
    if (!write_file("/proc/self/uid_map",
                    std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
        !write_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
      return failed("uid_map");
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return failed("socket");
  std::string why = set_up(fd, "lo", nullptr);
  if (why.empty()) why = set_up(fd, "lo:1", kOwnExtraAddress);
  if (why.empty() && !already_in_own_network(first)) why = set_up(fd, "lo:2", first.c_str());
  ::close(fd);
  return why;
}

}  // namespace vigil::test_support
