// The reverse lookups' cache follows the resolver's files: a child process with a mount
// namespace of its own puts files of the test's over /etc/hosts and /etc/nsswitch.conf
// (and, in a network namespace of its own, over /etc/resolv.conf), asks gethostbyaddr, changes
// a file, and asks again at once.
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "support.h"
#include "vigil/platform/posix.h"
#include "vigil/platform/winsock.h"

namespace {

using namespace plat;

constexpr int kNoNamespace = 77;

bool write_file(const std::string& path, const std::string& text) {
  // Rewritten in place: the bind mount keeps pointing at the same inode.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

bool enter_own_mounts() {
  if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0) return false;
    write_file("/proc/self/setgroups", "deny");
    if (!write_file("/proc/self/uid_map",
                    std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
        !write_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
      return false;
  }
  return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool cover(const std::string& file, const char* target) {
  return ::mount(file.c_str(), target, nullptr, MS_BIND, nullptr) == 0;
}

// The name gethostbyaddr gives for `dotted`, or "" with the error.
std::string reverse(const char* dotted, int& error) {
  uint32_t a = plat::inet_addr(dotted);
  HOSTENT* h = gethostbyaddr(reinterpret_cast<const char*>(&a), 4, WS_AF_INET);
  error = h ? 0 : WSAGetLastError();
  return h ? h->h_name : "";
}

// The child's part; returns its exit status (0: every check held), with the reason on stderr.
int run_child(const std::string& dir) {
  const std::string hosts = dir + "/hosts", nss = dir + "/nsswitch.conf",
                    resolv = dir + "/resolv.conf";
  if (!write_file(hosts, "10.200.0.7 alpha.example\n") || !write_file(nss, "hosts: files\n") ||
      !write_file(resolv, "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n"))
    return 2;
  if (!enter_own_mounts()) return kNoNamespace;
  if (!cover(hosts, "/etc/hosts") || !cover(nss, "/etc/nsswitch.conf") ||
      !cover(resolv, "/etc/resolv.conf"))
    return kNoNamespace;
  WSADATA d;
  if (WSAStartup(0x0101, &d) != 0) return 3;

  auto expect = [](const char* what, const std::string& got, const std::string& want) {
    if (got == want) return true;
    std::fprintf(stderr, "%s: got \"%s\", expected \"%s\"\n", what, got.c_str(), want.c_str());
    return false;
  };
  int error = 0;
  if (!expect("first answer", reverse("10.200.0.7", error), "alpha.example")) return 4;
  if (!expect("asked again", reverse("10.200.0.7", error), "alpha.example")) return 5;

  if (!write_file(hosts, "10.200.0.7 beta.example\n")) return 2;
  if (!expect("after /etc/hosts changed", reverse("10.200.0.7", error), "beta.example")) return 6;

  // The name service no longer reads the files, and DNS is out of reach here.
  if (!write_file(nss, "hosts: dns\n")) return 2;
  if (!expect("after /etc/nsswitch.conf changed", reverse("10.200.0.7", error), "")) return 7;
  if (error == 0) return 8;
  return 0;
}

TEST(HostCache, ReverseAnswersFollowChangesOfTheResolversFiles) {
  char tmpl[] = "/tmp/vigil-host-cache-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(run_child(dir));
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  std::error_code left;  // what cannot be removed stays in /tmp
  std::filesystem::remove_all(dir, left);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoNamespace) GTEST_SKIP() << "no mount namespace of our own here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the child's message above";
}

}  // namespace
