// Output: whole writes to a descriptor and messages on standard error.
#include "vigil/examples/common/Output.h"

#include <cerrno>
#include <cstdio>

#include "vigil/platform/posix.h"

namespace tools {

bool write_all(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {  // a descriptor someone made non-blocking: wait until it drains
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, -1);
        continue;
      }
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void complain(const char* tool, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", tool, message.c_str());
  std::fflush(stderr);
}

}  // namespace tools
