// The test fault seam: the armings of the calls and the send limit.
#include "vigil/platform/fault.h"

#include <array>

namespace plat::fault {

// Keeps one slot per call plus the stream send cap: arm fills a slot and take_armed spends it.
// armed_calls must equal the number of armed slots, because the inline take skips the table while
// it is zero.
int armed_calls = 0;  // how many calls are armed (take's one test)
int send_limit = 0;   // internal.h

namespace {

struct Arming {
  bool armed = false;
  int code = 0;
  int remaining = 0;  // <= 0: until disarmed
};

std::array<Arming, kCalls> armings;

// Indexed by the value of Call, so the order must follow the enum; a missing last name would still
// compile and leave a null pointer.
constexpr std::array<const char*, kCalls> kNames = {
    "WSAStartup",
    "WSACleanup",
    "WSAAsyncSelect",
    "WSAAsyncGetHostByName",
    "WSACancelAsyncRequest",
    "socket",
    "closesocket",
    "bind",
    "listen",
    "accept",
    "connect",
    "send",
    "sendto",
    "recv",
    "recvfrom",
    "ioctlsocket",
    "getsockopt",
    "setsockopt",
    "getsockname",
    "getpeername",
    "shutdown",
    "gethostname",
    "gethostbyname",
    "CreateWindowExA",
    "DestroyWindow",
    "SetWindowLongA",
    "GlobalAlloc",
    "resolver",
};

Arming& arming(Call call) { return armings[static_cast<std::size_t>(call)]; }

}  // namespace

const char* call_name(Call call) { return kNames[static_cast<std::size_t>(call)]; }

void arm(Call call, int wsa_error, int times) {
  Arming& a = arming(call);
  // Re-arming replaces the slot, so it must not count twice.
  if (!a.armed) ++armed_calls;
  a = Arming{true, wsa_error, times};
}

void disarm_all() {
  armings.fill(Arming{});
  armed_calls = 0;
  send_limit = 0;
}

void limit_send(int max_bytes_per_call) {
  send_limit = max_bytes_per_call > 0 ? max_bytes_per_call : 0;
}

int take_armed(Call call) {
  Arming& a = arming(call);
  if (!a.armed) return 0;
  const int code = a.code;
  // With times 2, the first take leaves 1 and the second reaches 0 and disarms, yet still returns
  // the code; zero or less never counts down.
  if (a.remaining > 0 && --a.remaining == 0) {
    a.armed = false;
    --armed_calls;
  }
  return code;
}

}  // namespace plat::fault
