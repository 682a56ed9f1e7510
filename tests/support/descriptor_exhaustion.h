// Running the test process out of file descriptors on purpose: the soft limit lowered to a few
// numbers above the highest open descriptor and every free number below it taken (by /dev/null),
// then one freed, or all freed and the limit put back. The few numbers above make sure there are
// fillers to free whatever descriptors the process was started with (a parent may leave none
// open above the standard three, or a gap-free run of them). Only file headers, none that declares
// a namesake of the platform's calls, so tests that call plat's names unqualified include it.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace vigil::test_support {

struct Exhaustion {
  bool ok = false;  // false when the process could not be run out of descriptors
  rlim_t old_soft_limit = 0;
  std::vector<int> fillers;
};

inline Exhaustion exhaust_descriptors() {
  Exhaustion e;
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return e;
  int highest = 2;
  if (DIR* d = opendir("/proc/self/fd")) {
    const int own = dirfd(d);
    while (dirent* ent = readdir(d)) {
      const int fd = std::atoi(ent->d_name);
      if (fd != own && fd > highest) highest = fd;
    }
    closedir(d);
  }
  e.old_soft_limit = lim.rlim_cur;
  constexpr int kFillersAbove = 8;
  rlimit lowered = lim;
  lowered.rlim_cur = static_cast<rlim_t>(highest) + 1 + kFillersAbove;
  if (setrlimit(RLIMIT_NOFILE, &lowered) != 0) return e;
  for (;;) {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    e.fillers.push_back(fd);
  }
  e.ok = errno == EMFILE && !e.fillers.empty();
  return e;
}

// One descriptor free again, freed outside whatever the test looks at.
inline void free_one(Exhaustion& e) {
  if (e.fillers.empty()) return;
  close(e.fillers.back());
  e.fillers.pop_back();
}

// Every filler closed and the limit as it was.
inline void end_exhaustion(Exhaustion& e) {
  for (int fd : e.fillers) close(fd);
  e.fillers.clear();
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
  lim.rlim_cur = e.old_soft_limit;
  setrlimit(RLIMIT_NOFILE, &lim);
}

// Ends the exhaustion on every way out of a test.
struct EndExhaustion {
  Exhaustion& e;
  ~EndExhaustion() { end_exhaustion(e); }
};

}  // namespace vigil::test_support
