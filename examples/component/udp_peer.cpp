// udp_peer: the guide's UDP peer (docs/component.md). Binds 127.0.0.1 on a free port, prints
// "bound to 127.0.0.1:PORT", sends TEXT as one datagram to HOST PORT, then prints each
// datagram it receives as "from ADDRESS:PORT: TEXT" until one says "bye"; SIGINT or SIGTERM
// stop it too. Datagrams are read as text here: the bytes go through the code page
// (Windows-1252) into UTF-8.
//   udp_peer HOST PORT TEXT
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vigil/platform/pump.h"
#include "vigil/platform/stop_signals.h"
#include "vigil/socket/Socket.h"
#include "vigil/socket_services/ErrorReport.h"

namespace {

struct Peer : vigil::SocketEvents {
  vigil::Socket sock{this};

  void DataArrival(int32_t) override {
    vigil::Variant text = std::string();  // a text variable: one datagram as text
    sock.GetData(text);
    // The sender of the datagram just read.
    std::printf("from %s:%d: %s\n", sock.RemoteHostIP().c_str(),
                static_cast<int>(sock.RemotePort()), text.AsString().c_str());
    std::fflush(stdout);
    if (text.AsString() == "bye") plat::stop();
  }
  void Error(int16_t Number, std::string& Description, int32_t, const std::string&,
             const std::string&, int32_t, bool& CancelDisplay) override {
    CancelDisplay = true;
    std::fprintf(stderr, "udp_peer: %s (%d)\n", Description.c_str(), Number);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: udp_peer HOST PORT TEXT\n");
    return 2;
  }
  try {
    plat::StopSignals signals([](int) { plat::stop(); });
    Peer p;
    p.sock.Protocol(vigil::sckUDPProtocol);
    p.sock.Bind(0, "127.0.0.1");
    std::printf("bound to 127.0.0.1:%d\n", static_cast<int>(p.sock.LocalPort()));
    std::fflush(stdout);
    p.sock.RemoteHost(argv[1]);
    p.sock.RemotePort(static_cast<int32_t>(std::atoi(argv[2])));
    p.sock.SendData(std::string(argv[3]));
    plat::run();
  } catch (const vigil::ErrorReport& e) {  // Bind or SendData failed
    std::fprintf(stderr, "udp_peer: %s\n", e.description.c_str());
    return 1;
  }
  return 0;
}
