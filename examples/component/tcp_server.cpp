// tcp_server: the guide's TCP server (docs/component.md). Listens on 127.0.0.1 PORT (0: a free
// port), prints "listening on 127.0.0.1:PORT", serves any number of clients at once and sends
// each one back every line it sends, upper-cased ("hello\n" -> "HELLO\n"). Prints a line for
// every client that comes and goes; SIGINT or SIGTERM stops it ("stopped", status 0).
//   tcp_server PORT
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vigil/platform/pump.h"
#include "vigil/platform/stop_signals.h"
#include "vigil/socket/Socket.h"
#include "vigil/socket_services/ErrorReport.h"

namespace {

// GetData's type argument for raw bytes: no code page, whatever arrived.
vigil::Variant byte_array() { return vigil::Variant(int32_t{vigil::Variant::vbByteArray}); }

class Server;

// One accepted connection: its own Socket, whose events come here.
struct Client : vigil::SocketEvents {
  Client(Server& server, int id) : server(server), id(id) {}
  void DataArrival(int32_t) override;
  void CloseSck() override;
  void Error(int16_t Number, std::string& Description, int32_t, const std::string&,
             const std::string&, int32_t, bool& CancelDisplay) override;

  Server& server;
  const int id;
  vigil::Socket sock{this};
  std::string peer;  // "address:port"
};

class Server : public vigil::SocketEvents {
 public:
  explicit Server(int32_t port) {
    listener_.Bind(port, "127.0.0.1");  // without an address: the host name's first address
    listener_.Listen();
    std::printf("listening on 127.0.0.1:%d\n", static_cast<int>(listener_.LocalPort()));
    std::fflush(stdout);
  }

  // Called by a client's handler: destroys the client (its Socket with it) inside its own
  // event, which the component allows as the handler's last act.
  void forget(int id, const char* why) {
    auto it = clients_.find(id);
    if (it == clients_.end()) return;
    std::printf("%s %s\n", it->second->peer.c_str(), why);
    std::fflush(stdout);
    clients_.erase(it);
  }

 private:
  // A client knocks: a new Socket takes the connection with Accept during this event.
  void ConnectionRequest(int32_t requestID) override {
    const int id = ++last_id_;
    auto client = std::make_unique<Client>(*this, id);
    client->sock.Accept(requestID);
    client->peer = client->sock.RemoteHostIP() + ":" + std::to_string(client->sock.RemotePort());
    std::printf("%s connected\n", client->peer.c_str());
    std::fflush(stdout);
    clients_[id] = std::move(client);
  }

  vigil::Socket listener_{this};
  std::map<int, std::unique_ptr<Client>> clients_;
  int last_id_ = 0;
};

void Client::DataArrival(int32_t) {
  // Whole lines only: PeekData looks, GetData with a length takes.
  vigil::Variant peeked;
  sock.PeekData(peeked, byte_array());
  const std::vector<uint8_t>& bytes = peeked.AsBytes();
  std::size_t end = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == '\n') end = i + 1;
  if (end == 0) return;  // the rest of the line comes later
  vigil::Variant taken, type = byte_array(), length = static_cast<int32_t>(end);
  sock.GetData(taken, type, length);
  std::vector<uint8_t> reply = taken.AsBytes();
  for (uint8_t& b : reply) b = static_cast<uint8_t>(std::toupper(b));
  sock.SendData(reply);
}

void Client::CloseSck() {
  sock.CloseSck();  // the peer closed: close our side too
  server.forget(id, "closed");
}

void Client::Error(int16_t Number, std::string& Description, int32_t, const std::string&,
                   const std::string&, int32_t, bool& CancelDisplay) {
  CancelDisplay = true;  // no notice: this line says it
  std::printf("%s error %d: %s\n", peer.c_str(), Number, Description.c_str());
  server.forget(id, "dropped");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tcp_server PORT\n");
    return 2;
  }
  try {
    // Before any socket: the signals come through the loop, between two events.
    plat::StopSignals signals([](int) { plat::stop(); });
    Server server(static_cast<int32_t>(std::atoi(argv[1])));
    plat::run();                           // until a signal's handler calls plat::stop()
  } catch (const vigil::ErrorReport& e) {  // Bind or Listen failed
    std::fprintf(stderr, "tcp_server: %s\n", e.description.c_str());
    return 1;
  }
  std::printf("stopped\n");
  return 0;
}
