// consumer: sends one datagram to its own UDP socket through the installed Socket control and
// prints what arrived; exits 1 when nothing arrives within five seconds.
#include <chrono>
#include <cstdio>
#include <string>

#include "vigil/platform/pump.h"
#include "vigil/socket/Socket.h"

struct SelfEcho : vigil::SocketEvents {
  vigil::Socket sock{this};
  std::string received;
  void DataArrival(int32_t) override {
    vigil::Variant data = std::string();
    sock.GetData(data);
    received = data.AsString();
  }
};

int main() {
  SelfEcho e;
  e.sock.Protocol(vigil::sckUDPProtocol);
  e.sock.Bind(0, "127.0.0.1");
  e.sock.RemoteHost("127.0.0.1");
  e.sock.RemotePort(e.sock.LocalPort());
  e.sock.SendData("through the installed component");
  if (!plat::run_until([&] { return !e.received.empty(); }, std::chrono::seconds(5))) {
    std::fprintf(stderr, "consumer: the datagram did not arrive\n");
    return 1;
  }
  std::printf("%s\n", e.received.c_str());
  return 0;
}
