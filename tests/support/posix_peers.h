// Plain POSIX peers of the tests and fuzz targets on 127.0.0.1, made without the code under
// test: a port that refuses connections, a datagram socket and a TCP client. Each owns its
// kernel socket.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vigil::test_support {

// A TCP port on 127.0.0.1 that refuses every connection while this lives: a kernel socket
// bound to it that never listens.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  int32_t port() const { return port_; }  // -1 when no port could be bound

 private:
  int fd_ = -1;
  int32_t port_ = -1;
};

// A datagram socket bound to 127.0.0.1 and a port the system picks, with room for many
// datagrams, so that one that should not exist is still there to be found.
class UdpPeer {
 public:
  UdpPeer();  // throws std::runtime_error when the socket cannot be made
  ~UdpPeer();
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  int32_t port() const { return port_; }

  // One datagram with exactly these bytes to 127.0.0.1:port; false when sendto fails.
  bool send_to(int32_t port, std::string_view bytes);

  struct Datagram {
    std::string bytes;
    int32_t from_port = 0;
    std::string from_address;
  };
  // The next datagram; nullopt when none came within a guard of five seconds (which is no
  // measure of speed: a working peer answers at once).
  std::optional<Datagram> receive();
  // The datagrams waiting now, without waiting for more.
  std::vector<Datagram> waiting();

 private:
  int fd_ = -1;
  int32_t port_ = 0;
};

// A blocking TCP client connected to 127.0.0.1:port at once (the listener's backlog takes the
// connection before anyone accepts it), without delay, so each send leaves as its own segments.
class TcpPeer {
 public:
  explicit TcpPeer(int32_t port);  // throws std::runtime_error, saying why, when it cannot
  // Ends the connection with a reset (SO_LINGER 0), so that neither side keeps a TIME_WAIT
  // entry: many connections in a row must not run out of ports.
  ~TcpPeer();
  TcpPeer(const TcpPeer&) = delete;
  TcpPeer& operator=(const TcpPeer&) = delete;

  // Sends every byte (blocking); false when the connection refuses them.
  bool send_all(std::string_view bytes);

 private:
  int fd_ = -1;
};

}  // namespace vigil::test_support
