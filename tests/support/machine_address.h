// The machine's first address, found the way the component finds it for an object that binds
// without an address: the host name from plat::gethostname, looked up with
// plat::gethostbyname, the first entry as dotted text. It is 127.0.0.1 on some machines and
// 127.0.1.1 or a LAN address on others, so tests that mean "the machine's first address"
// compare with this rather than with a fixed text.
#pragma once

#include "vigil/platform/winsock.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace vigil::test_support {

// Empty when the name does not resolve to an address (the tests that use it then fail on
// their comparison). The library is started for the lookup and stopped again, so this works
// whether or not an object holds it started at the time.
inline std::string machine_first_address() {
  plat::WSADATA data{};
  if (plat::WSAStartup(0x0101, &data) != 0) return {};
  std::string dotted;
  char name[256] = {};
  if (plat::gethostname(name, static_cast<int>(sizeof name)) != plat::SOCKET_ERROR) {
    name[sizeof name - 1] = '\0';
    const plat::HOSTENT* entry = plat::gethostbyname(name);
    if (entry != nullptr && entry->h_addr_list != nullptr && entry->h_addr_list[0] != nullptr) {
      uint8_t b[4];
      std::memcpy(b, entry->h_addr_list[0], sizeof b);
      dotted = std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) +
               "." + std::to_string(b[3]);
    }
  }
  plat::WSACleanup();
  return dotted;
}

}  // namespace vigil::test_support
