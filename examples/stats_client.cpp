// stats_client: the embedding example of the README, line for line (the suite checks that they
// agree, and the package test builds the README's copy against the installed -dev package):
// asks the monitor service on 127.0.0.1:1979 for its figures once and prints the reply, or why
// there is none.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "vigil/platform/pump.h"
#include "vigil/socket/Socket.h"
#include "vigil/socket_services/ErrorReport.h"

// Asks the monitor service on 127.0.0.1:1979 for its figures once and prints the reply.
struct StatsClient : vigil::SocketEvents {
  vigil::Socket sock{this};  // the control: one socket object, its events come here
  bool answered = false;
  std::string failure;  // set by the Error event
  void DataArrival(int32_t) override {
    vigil::Variant reply = std::string();  // a text variable: GetData fills it as text
    sock.GetData(reply);
    std::printf("%s\n", reply.AsString().c_str());
    answered = true;
  }
  void Error(int16_t, std::string& Description, int32_t, const std::string&, const std::string&,
             int32_t, bool& CancelDisplay) override {
    failure = Description;
    CancelDisplay = true;  // no notice: the message below says it
  }
};

int main() {
  try {
    StatsClient c;
    c.sock.Protocol(vigil::sckUDPProtocol);
    c.sock.Bind(0, "127.0.0.1");
    c.sock.RemoteHost("127.0.0.1");
    c.sock.RemotePort(1979);
    c.sock.SendData("screensaver");
    if (plat::run_until([&] { return c.answered || !c.failure.empty(); },
                        std::chrono::seconds(2)) &&
        c.answered) {
      return 0;
    }
    if (c.failure.empty()) {
      c.failure =
          "no answer within 2 seconds (is vigil-monitor running? vigil-monitor --probe tells)";
    }
    std::fprintf(stderr, "stats_client: 127.0.0.1:1979: %s\n", c.failure.c_str());
  } catch (const vigil::ErrorReport& e) {  // a call failed: the library, Bind or SendData
    std::fprintf(stderr, "stats_client: %s\n", e.description.c_str());
  }
  return 1;
}
