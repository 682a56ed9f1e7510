// Whether a datagram's sender is on this machine: a loopback address (127.0.0.0/8) or one of
// the IPv4 addresses of this machine's interfaces as they are at the moment of the question.
// The stats link takes replies only from such senders.
#pragma once

#include <string>

namespace vigil::saver {

// dotted: an IPv4 address in dotted text ("127.0.0.1"). Anything that is not one is not local.
bool is_local_sender(const std::string& dotted);

}  // namespace vigil::saver
