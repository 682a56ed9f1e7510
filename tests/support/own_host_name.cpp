// Entering the UTS and mount namespaces of the test's own: unshare, every mount made private
// (so that nothing bound here reaches the machine's mounts), the host name set; a veth pair
// made with iproute2's ip for the network interface. The hosts file
// is a temporary file bound over /etc/hosts; a new one is bound over the last after it is
// unmounted, so that one file is over /etc/hosts at a time.
#include "vigil/tests/support/own_host_name.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vigil::test_support {

namespace {

std::string failed(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool entered = false;
bool hosts_bound = false;

}  // namespace

std::string enter_own_host_name() {
  if (unshare(CLONE_NEWNS | CLONE_NEWUTS) != 0) return failed("unshare");
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return failed("mount");
  if (sethostname(kUnlistedHostName, std::strlen(kUnlistedHostName)) != 0)
    return failed("sethostname");
  entered = true;
  return {};
}

std::string add_lan_interface() {
  if (!entered) return "not in namespaces of the test's own";
  const std::string script = std::string(
                                 "ip link add vigil-lan type veth peer name vigil-lan-peer && "
                                 "ip addr add ") +
                             kOwnLanAddress +
                             "/24 dev vigil-lan && ip link set vigil-lan up && "
                             "ip link set vigil-lan-peer up";
  const int status = std::system(script.c_str());
  if (status == -1) return failed("system");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "ip failed: " + script;
  return {};
}

std::string use_hosts_file(const std::string& contents) {
  // Never over the machine's own /etc/hosts.
  if (!entered) return "not in a mount namespace of the test's own";
  char path[] = "/tmp/vigil-hosts-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return failed("mkstemp");
  const bool written =
      ::write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size());
  ::close(fd);
  std::string why = written ? std::string() : failed("write");
  if (why.empty() && hosts_bound && umount2("/etc/hosts", 0) != 0) why = failed("umount");
  if (why.empty()) {
    if (mount(path, "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
      why = failed("mount --bind");
    else
      hosts_bound = true;
  }
  // The bound file stays reachable through the mount; its name is not needed any more.
  ::unlink(path);
  return why;
}

}  // namespace vigil::test_support
