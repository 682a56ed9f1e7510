// What the stats link tests use beside the saver: an endpoint as text and port, a plain
// non-blocking UDP socket of the test (the fake monitor, a squatter on a port), and the UDP
// sockets of this network namespace as the kernel lists them in /proc/net/udp.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "vigil/platform/posix.h"
#include "vigil/tests/support/loopback.h"

namespace vigil::saver::test {

struct Endpoint {
  std::string ip;
  int port = 0;
  bool operator==(const Endpoint&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Endpoint& e) {
  return os << e.ip << ":" << e.port;
}

inline sockaddr_in to_sockaddr(const Endpoint& e) {
  return vigil::test_support::loopback(static_cast<uint16_t>(e.port), e.ip.c_str());
}

// A plain UDP socket of the test, non-blocking.
class Udp {
 public:
  Udp() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {}
  ~Udp() {
    if (fd_ >= 0) ::close(fd_);
  }
  Udp(const Udp&) = delete;
  Udp& operator=(const Udp&) = delete;

  // Binds; with transparent, to an address that need not be this machine's (IP_TRANSPARENT).
  bool bind(const Endpoint& e, bool transparent = false) {
    if (transparent) {
      const int one = 1;
      if (setsockopt(fd_, SOL_IP, IP_TRANSPARENT, &one, sizeof one) != 0) return false;
    }
    const sockaddr_in a = to_sockaddr(e);
    return ::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  }
  bool send_to(const std::string& bytes, const Endpoint& to) {
    const sockaddr_in a = to_sockaddr(to);
    return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&a),
                    sizeof a) == static_cast<ssize_t>(bytes.size());
  }
  // One waiting datagram and its sender; nullopt when none waits.
  std::optional<std::pair<std::string, Endpoint>> take() {
    char buf[70000];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return std::nullopt;
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
    return std::make_pair(std::string(buf, static_cast<std::size_t>(n)),
                          Endpoint{ip, ntohs(from.sin_port)});
  }
  // Every waiting datagram.
  std::vector<std::pair<std::string, Endpoint>> take_all() {
    std::vector<std::pair<std::string, Endpoint>> out;
    while (auto d = take()) out.push_back(*d);
    return out;
  }

 private:
  int fd_;
};

// One UDP socket of this network namespace: its local address and the bytes waiting in its
// receive queue.
struct UdpSocketRow {
  Endpoint local;
  long receive_queue = 0;
};

// Every UDP socket of this network namespace, from /proc/net/udp (the kernel prints the
// address as it is stored, the port and the queues in hexadecimal).
inline std::vector<UdpSocketRow> udp_sockets() {
  std::vector<UdpSocketRow> rows;
  std::ifstream f("/proc/net/udp");
  std::string line;
  std::getline(f, line);  // the header
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string slot, local, remote, state, queues;
    in >> slot >> local >> remote >> state >> queues;
    const std::size_t port_colon = local.find(':');
    const std::size_t queue_colon = queues.find(':');
    if (port_colon == std::string::npos || queue_colon == std::string::npos) continue;
    in_addr a{};
    a.s_addr = static_cast<in_addr_t>(std::stoul(local.substr(0, port_colon), nullptr, 16));
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, ip, sizeof ip);
    rows.push_back(
        {Endpoint{ip, static_cast<int>(std::stoul(local.substr(port_colon + 1), nullptr, 16))},
         std::stol(queues.substr(queue_colon + 1), nullptr, 16)});
  }
  return rows;
}

}  // namespace vigil::saver::test
