// TcpPeer: the stream fuzzer's own end of a TCP connection, a plain blocking POSIX socket (not
// the socket component) connected to 127.0.0.1:port. Owns the socket. Kept apart from the code
// that includes the platform's socket header, whose names the POSIX headers define as macros.
#pragma once

#include <cstdint>
#include <string_view>

namespace vigil::fuzz {

class TcpPeer {
 public:
  // Connects at once (the listener's backlog takes the connection before anyone accepts it);
  // aborts when it cannot: the fuzzer cannot run without it.
  explicit TcpPeer(int32_t port);
  // Ends the connection with a reset (SO_LINGER 0), so that neither side keeps a TIME_WAIT
  // entry: millions of connections in a row must not run out of ports.
  ~TcpPeer();
  TcpPeer(const TcpPeer&) = delete;
  TcpPeer& operator=(const TcpPeer&) = delete;

  // Sends every byte (blocking); no delay, so each call leaves as its own segments.
  void send_all(std::string_view bytes);

 private:
  int fd_ = -1;
};

}  // namespace vigil::fuzz
