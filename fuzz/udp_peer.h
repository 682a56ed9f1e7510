// UdpPeer: the request fuzzer's own datagram socket, a plain POSIX one (not the socket
// component), bound to 127.0.0.1 on a port the system picks. Owns the socket. Kept apart from
// the code that includes the platform's socket header, whose names the POSIX headers define as
// macros.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vigil::fuzz {

class UdpPeer {
 public:
  UdpPeer();  // aborts when the socket cannot be made: the fuzzer cannot run without it
  ~UdpPeer();
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  // One datagram with exactly these bytes to 127.0.0.1:port.
  void send_to(int32_t port, std::string_view bytes);

  // The datagrams waiting now, without waiting for more; each must come from 127.0.0.1:port.
  std::vector<std::string> waiting(int32_t from_port);

 private:
  int fd_ = -1;
};

}  // namespace vigil::fuzz
