// stats_client: the embedding example of the README, built so it always compiles: asks the
// monitor service on 127.0.0.1:1979 for its figures once and prints the reply.
#include <chrono>
#include <cstdio>
#include <string>
#include "platform/pump.h"
#include "socket/Socket.h"

// Asks the monitor service for its figures once and prints the reply.
struct StatsClient : vigil::SocketEvents {
  vigil::Socket sock{this};  // the control: one socket object, its events come here
  bool answered = false;
  void DataArrival(int32_t) override {
    vigil::Variant reply = std::string();  // a text variable: GetData fills it as text
    sock.GetData(reply);
    std::printf("%s\n", reply.AsString().c_str());
    answered = true;
  }
};

int main() {
  StatsClient c;
  c.sock.Protocol(vigil::sckUDPProtocol);
  c.sock.Bind(0, "127.0.0.1");
  c.sock.RemoteHost("127.0.0.1");
  c.sock.RemotePort(1979);
  c.sock.SendData("screensaver");
  return plat::run_until([&] { return c.answered; }, std::chrono::seconds(2)) ? 0 : 1;
}
