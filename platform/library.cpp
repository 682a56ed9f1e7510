// The network library's start and stop: WSAStartup and WSACleanup, the start count, and the
// hooks by which the socket table and the lookups let go of everything when the last user
// stops the library.
#include <csignal>
#include <cstring>
#include <vector>

#include "vigil/platform/errors.h"
#include "vigil/platform/fault.h"
#include "vigil/platform/internal.h"
#include "vigil/platform/winsock.h"

namespace plat {

namespace {

std::vector<void (*)()>& stop_hooks() {
  static std::vector<void (*)()> hooks;
  return hooks;
}

// SIGPIPE must never end the process: every send passes MSG_NOSIGNAL, and the signal is
// ignored as well for writes this layer does not make itself.
void ignore_sigpipe_once() {
  static bool done = false;
  if (!done) {
    std::signal(SIGPIPE, SIG_IGN);
    done = true;
  }
}

}  // namespace

namespace detail {

int start_count = 0;

void on_library_stop(void (*hook)()) { stop_hooks().push_back(hook); }

}  // namespace detail

int WSAStartup(uint16_t wVersionRequested, WSADATA* data) {
  if (int code = fault::take(fault::Call::WSAStartup)) return code;
  if (!data) return WSAEFAULT;
  const auto major = static_cast<uint8_t>(wVersionRequested & 0xFF);
  const auto minor = static_cast<uint8_t>(wVersionRequested >> 8);
  if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
  std::memset(data, 0, sizeof *data);
  data->wVersion = 0x0101;
  data->wHighVersion = 0x0101;
  std::strcpy(data->szDescription, "Vigil sockets 1.1 over POSIX sockets and epoll");
  std::strcpy(data->szSystemStatus, "Running");
  data->iMaxSockets = 32767;
  data->iMaxUdpDg = detail::kMaxUdpPayload;
  ignore_sigpipe_once();
  ++detail::start_count;
  return 0;
}

int WSACleanup() {
  if (int code = fault::take(fault::Call::WSACleanup)) return detail::fail(code);
  if (detail::start_count <= 0) return detail::fail(WSANOTINITIALISED);
  if (--detail::start_count == 0) {
    for (auto hook : stop_hooks()) hook();
  }
  return 0;
}

}  // namespace plat
