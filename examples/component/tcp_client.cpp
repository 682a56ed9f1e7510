// tcp_client: the guide's TCP client (docs/component.md). Connects to HOST PORT (a name is
// looked up without blocking the loop), sends TEXT and a line end, then prints every byte the
// server sends until the server closes, and exits 0. A failure (a name not found, a refused
// connection) is the Error event: "tcp_client: HOST:PORT: DESCRIPTION (NUMBER)", status 1.
//   tcp_client HOST PORT TEXT
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vigil/platform/pump.h"
#include "vigil/socket/Socket.h"
#include "vigil/socket_services/ErrorReport.h"

namespace {

struct Client : vigil::SocketEvents {
  vigil::Socket sock{this};
  std::string request;
  int status = 0;

  void Connect() override {
    // Byte arrays go out unchanged; a text would go through the code page (Windows-1252).
    sock.SendData(std::vector<uint8_t>(request.begin(), request.end()));
  }
  void DataArrival(int32_t) override {
    vigil::Variant data, type = int32_t{vigil::Variant::vbByteArray};
    vigil::Variant length = vigil::Variant::Omitted();
    sock.GetData(data, type, length);
    const std::vector<uint8_t>& bytes = data.AsBytes();
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  }
  void CloseSck() override {
    sock.CloseSck();
    plat::stop();
  }
  void Error(int16_t Number, std::string& Description, int32_t, const std::string&,
             const std::string&, int32_t, bool& CancelDisplay) override {
    CancelDisplay = true;
    std::fprintf(stderr, "tcp_client: %s:%d: %s (%d)\n", sock.RemoteHost().c_str(),
                 static_cast<int>(sock.RemotePort()), Description.c_str(), Number);
    status = 1;
    plat::stop();
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: tcp_client HOST PORT TEXT\n");
    return 2;
  }
  try {
    Client c;
    c.request = std::string(argv[3]) + "\r\n";
    c.sock.Connect(argv[1], static_cast<int32_t>(std::atoi(argv[2])));
    plat::run();  // until CloseSck or Error calls plat::stop()
    std::fflush(stdout);
    return c.status;
  } catch (const vigil::ErrorReport& e) {  // the call itself failed (a bad port, ...)
    std::fprintf(stderr, "tcp_client: %s\n", e.description.c_str());
    return 1;
  }
}
