// Local senders: loopback, or an address of one of this machine's interfaces (getifaddrs).
// The interfaces are read at every question: addresses come and go (DHCP, VPNs), and a reply
// a second is no load for it.
#include "LocalSender.h"

#include "vigil/platform/posix.h"

namespace vigil::saver {

bool is_local_sender(const std::string& dotted) {
  in_addr address{};
  if (inet_pton(AF_INET, dotted.c_str(), &address) != 1) return false;
  if ((ntohl(address.s_addr) >> 24) == 127) return true;

  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool own = false;
  for (const ifaddrs* i = list; i && !own; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    own = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr == address.s_addr;
  }
  freeifaddrs(list);
  return own;
}

}  // namespace vigil::saver
