// probe_monitor: asks whether a monitor service answers on 127.0.0.1:port. Sends one
// "screensaver" request from a datagram socket of its own (127.0.0.1, a port the system picks)
// and pumps the message loop until a non-empty datagram comes back from 127.0.0.1:port or the
// wait is over. Owns that socket for the duration of the call only.
#pragma once

#include <chrono>
#include <cstdint>

namespace vigil::monitor {

// True when an answer came within `wait`. Failures of the socket (the library does not start,
// the send is refused) count as no answer.
bool probe_monitor(int32_t port, std::chrono::milliseconds wait);

}  // namespace vigil::monitor
