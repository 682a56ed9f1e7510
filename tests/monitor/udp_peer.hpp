// UdpPeer: a plain POSIX datagram socket of the test (not the socket component), bound to
// 127.0.0.1 and a port the system picks, to talk to the monitor service as the saver would or
// as any other program might. Owns the socket.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vigil::monitor::testing {

class UdpPeer {
 public:
  UdpPeer();  // throws std::runtime_error when the socket cannot be made
  ~UdpPeer();
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  int32_t port() const { return port_; }

  // One datagram with exactly these bytes to 127.0.0.1:port; false when sendto fails.
  bool send_to(int32_t port, const std::string& bytes);

  struct Datagram {
    std::string bytes;
    int32_t from_port = 0;
    std::string from_address;
  };
  // The next datagram; nullopt when none came within a guard of five seconds (which is no
  // measure of speed: a working service answers at once).
  std::optional<Datagram> receive();

 private:
  int fd_ = -1;
  int32_t port_ = 0;
};

}  // namespace vigil::monitor::testing
