// IPv4 socket addresses as the socket object builds and reads them: the address of a host and
// port, the port and the dotted text read back from one, the first address of a host entry,
// and the value that stands for no address. Stateless.
#pragma once

#include <cstdint>
#include <string>

#include "vigil/platform/winsock.h"

namespace vigil {

// What AddressFromText and ResolveIfHostname give when they have no address (yet). It is also
// 1.0.0.0 in network byte order, so a caller that may have connected to that address tells
// the two apart by the host text.
constexpr uint32_t kNoAddress = 1;

// `address` (network byte order) and `port` with zero padding. A port outside 0..65535 raises
// 6 "Overflow" (source "modSocketMaster.UnsignedToSignedWord").
plat::SOCKADDR_IN SocketAddress(uint32_t address, int32_t port);

// The port of an address, as 0..65535.
int32_t PortOf(const plat::SOCKADDR_IN& address);

// The dotted text of a network-order address: its four bytes in memory order, in decimal.
std::string DottedText(uint32_t address);

// The first address of a host entry; false for no entry, a null list or an empty one. The
// entry may sit in a caller's buffer, as the library writes it there.
bool FirstAddress(const plat::HOSTENT* entry, uint32_t& address);

}  // namespace vigil
