// IPv4 socket addresses: building one, reading its port and dotted text back, and the first
// address of a host entry.
#include "vigil/socket/SocketAddress.h"

#include <cstring>
#include <string>

#include "vigil/socket_services/NetErrors.h"

namespace vigil {

plat::SOCKADDR_IN SocketAddress(uint32_t address, int32_t port) {
  plat::SOCKADDR_IN sa{};
  sa.sin_family = plat::WS_AF_INET;
  sa.sin_port = plat::htons(static_cast<uint16_t>(modSocketMaster::UnsignedToSignedWord(port)));
  sa.sin_addr = address;
  return sa;
}

int32_t PortOf(const plat::SOCKADDR_IN& address) {
  return modSocketMaster::SignedWordToUnsigned(static_cast<int16_t>(plat::ntohs(address.sin_port)));
}

std::string DottedText(uint32_t address) {
  // Digits and dots only: the same in every code page, so no conversion (this runs for every
  // datagram's sender).
  return std::string(plat::inet_ntoa(address));
}

bool FirstAddress(const plat::HOSTENT* entry, uint32_t& address) {
  if (entry == nullptr || entry->h_addr_list == nullptr) return false;
  // Copied out, not read in place: the pointers lie in a byte buffer.
  const char* first = nullptr;
  std::memcpy(&first, entry->h_addr_list, sizeof first);
  if (first == nullptr) return false;
  std::memcpy(&address, first, sizeof address);
  return true;
}

}  // namespace vigil
