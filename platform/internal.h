// Internal interfaces between the parts of platform/ beside the pump (whose own is
// reactor.h): the library's start count and its stop hooks, the last-error helper and the
// send limit of the fault seam. Not a public header: nothing outside platform/ includes it.
#pragma once

#include "vigil/platform/reactor.h"

namespace plat::detail {

// ---- library.cpp ----
// The largest UDP payload.
constexpr int kMaxUdpPayload = 65507;
bool library_started();
// `hook` runs when the last WSACleanup stops the library (hooks run in the order they were
// added). Pump thread.
void on_library_stop(void (*hook)());

// ---- errors.cpp ----
// Sets the last error and returns SOCKET_ERROR, for `return fail(code);`.
int fail(int wsa_error);

}  // namespace plat::detail

namespace plat::fault {
// The send limit set by limit_send (0 = none), for the socket table.
int current_send_limit();
}  // namespace plat::fault
