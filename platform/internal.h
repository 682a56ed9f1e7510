// Internal interfaces between the parts of platform/ beside the pump (whose own is
// reactor.h): the library's start count and its stop hooks, the last-error helper and the
// send limit of the fault seam. Not a public header: nothing outside platform/ includes it.
#pragma once

#include "vigil/platform/reactor.h"

namespace plat::detail {

// ---- library.cpp ----
// The largest UDP payload.
constexpr int kMaxUdpPayload = 65507;
// WSAStartup calls not yet matched by WSACleanup (library.cpp).
extern int start_count;
inline bool library_started() { return start_count > 0; }
// `hook` runs when the last WSACleanup stops the library (hooks run in the order they were
// added). Pump thread.
void on_library_stop(void (*hook)());

// ---- errors.cpp ----
// Sets the last error and returns SOCKET_ERROR, for `return fail(code);`.
int fail(int wsa_error);

}  // namespace plat::detail

namespace plat::fault {
// The send limit set by limit_send (0 = none), for the socket table; kept by fault.cpp.
extern int send_limit;
inline int current_send_limit() { return send_limit; }
}  // namespace plat::fault
