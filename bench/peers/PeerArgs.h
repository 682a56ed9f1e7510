// PeerArgs: the command line shared by the benchmark's echo servers, the same shape as
// sockecho's: [-u] [-b ADDRESS] PORT (and -e for the raw-epoll server's edge-triggered mode).
// Parses it, and prints the "listening on" line that the driver waits for once a server is ready.
#pragma once

#include <arpa/inet.h>
#include <getopt.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace peers {

struct PeerArgs {
  bool udp = false;
  bool edge = false;  // -e: TCP connections watched edge-triggered (where the server offers it)
  std::string address = "127.0.0.1";
  int port = 0;
};

// Parses argv; on a usage error prints the usage and exits with status 2.
// `edge_mode` tells whether the server offers -e.
inline PeerArgs parse_peer_args(int argc, char** argv, const char* name, bool edge_mode = false) {
  PeerArgs a;
  auto usage = [&](int status) {
    std::fprintf(status ? stderr : stdout,
                 "usage: %s [-u] %s[-b ADDRESS] PORT\n"
                 "An echo server for the peer benchmark (TCP, or UDP with -u); prints\n"
                 "\"listening on ADDRESS:PORT\" when ready.%s\n",
                 name, edge_mode ? "[-e] " : "",
                 edge_mode ? "\n-e watches TCP connections edge-triggered." : "");
    std::exit(status);
  };
  static const option long_options[] = {{"help", no_argument, nullptr, 'h'}, {}};
  int c;
  while ((c = getopt_long(argc, argv, edge_mode ? "ueb:h" : "ub:h", long_options, nullptr)) != -1) {
    switch (c) {
      case 'u': a.udp = true; break;
      case 'e': a.edge = true; break;
      case 'b': a.address = optarg; break;
      case 'h': usage(0); break;
      default: usage(2);
    }
  }
  if (optind + 1 != argc) usage(2);
  char* end = nullptr;
  long port = std::strtol(argv[optind], &end, 10);
  if (*end != '\0' || port < 0 || port > 65535) usage(2);
  a.port = static_cast<int>(port);
  in_addr probe{};
  if (inet_pton(AF_INET, a.address.c_str(), &probe) != 1) usage(2);
  return a;
}

// Prints "listening on ADDRESS:PORT" for the socket fd is bound to, and flushes.
inline void announce_listening(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  char text[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
  std::printf("listening on %s:%d\n", text, ntohs(sa.sin_port));
  std::fflush(stdout);
}

}  // namespace peers
