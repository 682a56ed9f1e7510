// sockecho: an echo server on the Socket control. Over TCP it listens and accepts every
// connection into a socket of its own, sending back whatever each peer sends until that peer
// closes; over UDP (-u) it sends every datagram back to its sender. It prints
// "listening on ADDRESS:PORT" once ready and stops cleanly on SIGINT or SIGTERM.
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "examples/common/Output.h"
#include "examples/common/SockechoOptions.h"
#include "examples/common/ToolArgs.h"
#include "platform/pump.h"
#include "platform/stop_signals.h"
#include "socket/Socket.h"
#include "socket_services/ErrorReport.h"

namespace {

constexpr const char* kTool = "sockecho";
using tools::kExitNetwork;
using tools::kExitOk;
using Options = tools::SockechoOptions;

vigil::Variant Bytes() { return vigil::Variant(int32_t{vigil::Variant::vbByteArray}); }

// One accepted TCP connection: echoes until the peer closes or the connection fails.
class Connection : public vigil::SocketEvents {
 public:
  Connection() : socket(this) {}

  void DataArrival(int32_t) override {
    try {
      vigil::Variant data, varType = Bytes(), maxLen = vigil::Variant::Omitted();
      socket.GetData(data, varType, maxLen);
      if (data.varType() == vigil::Variant::vbByteArray && !data.AsBytes().empty()) {
        sendBusy = true;
        socket.SendData(data);  // SendComplete may come before this returns
      }
    } catch (const vigil::ErrorReport& e) {
      Drop(e.description);
    }
  }
  void CloseSck() override {
    // After the peer's close the socket object sends nothing more: say so rather than let the
    // peer take a short echo for a whole one.
    if (sendBusy) Drop("the peer closed before its echo was sent; the rest is dropped");
    finished = true;
  }
  void SendComplete() override { sendBusy = false; }
  void Error(int16_t, std::string& Description, int32_t, const std::string&,
             const std::string&, int32_t, bool&) override {
    Drop(Description);
  }

  void Drop(const std::string& why) {
    if (finished) return;
    tools::Complain(kTool, peer + ": " + why);
    finished = true;
  }

  vigil::Socket socket;
  std::string peer;       // "ADDRESS:PORT" of the client, for messages
  bool finished = false;  // closed or failed; the server closes and forgets it between messages
  bool sendBusy = false;  // the socket object still holds echo bytes not yet sent
};

class Server : public vigil::SocketEvents {
 public:
  explicit Server(const Options& o) : opts_(o), listener_(this) {}

  // Binds (and listens, for TCP) and announces the address; false after a message when it
  // cannot.
  bool Start() {
    try {
      if (opts_.udp) listener_.Protocol(vigil::sckUDPProtocol);
      listener_.Bind(opts_.port, opts_.bindAddress);
      if (!opts_.udp) listener_.Listen();
    } catch (const vigil::ErrorReport& e) {
      tools::Complain(kTool, opts_.bindAddress + ":" + std::to_string(opts_.port) + ": " +
                                 e.description);
      return false;
    }
    std::printf("listening on %s:%d\n", listener_.LocalIP().c_str(),
                static_cast<int>(listener_.LocalPort()));
    std::fflush(stdout);
    return true;
  }

  // Closes and forgets the connections that have ended; true once a stop was asked for.
  bool Done() {
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (it->second->finished) {
        it->second->socket.CloseSck();
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
    return stop_;
  }

  void Stop() { stop_ = true; }

  void Close() {
    for (auto& entry : connections_) entry.second->socket.CloseSck();
    connections_.clear();
    listener_.CloseSck();
  }

  // ---- Events of the listening (or datagram) socket ----
  void ConnectionRequest(int32_t requestID) override {
    auto conn = std::make_unique<Connection>();
    Connection* c = conn.get();
    connections_[++lastId_] = std::move(conn);
    try {
      c->socket.Accept(requestID);
      c->peer = c->socket.RemoteHostIP() + ":" + std::to_string(c->socket.RemotePort());
    } catch (const vigil::ErrorReport& e) {
      c->Drop(e.description);
    }
  }

  void DataArrival(int32_t) override {
    if (!opts_.udp) return;
    try {
      vigil::Variant data, varType = Bytes(), maxLen = vigil::Variant::Omitted();
      listener_.GetData(data, varType, maxLen);
      if (data.varType() != vigil::Variant::vbByteArray || data.AsBytes().empty()) return;
      // Back to the sender by its address, not by the name a reverse lookup gave it.
      listener_.RemoteHost(listener_.RemoteHostIP());
      listener_.SendData(data);
    } catch (const vigil::ErrorReport& e) {
      tools::Complain(kTool, e.description);
    }
  }

  void Error(int16_t, std::string& Description, int32_t, const std::string&,
             const std::string&, int32_t, bool&) override {
    tools::Complain(kTool, Description);
    if (opts_.udp) {
      // A datagram socket stays usable after a failed send (a peer that went away): bind
      // again so that the next datagram is received.
      try {
        listener_.CloseSck();
        listener_.Bind(boundPort_ ? boundPort_ : opts_.port, opts_.bindAddress);
      } catch (const vigil::ErrorReport& e) {
        tools::Complain(kTool, e.description);
        stop_ = true;
      }
    } else {
      stop_ = true;
    }
  }

  void RememberPort() { boundPort_ = listener_.LocalPort(); }

 private:
  Options opts_;
  vigil::Socket listener_;
  std::map<uint64_t, std::unique_ptr<Connection>> connections_;
  uint64_t lastId_ = 0;
  int32_t boundPort_ = 0;
  bool stop_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const tools::SockechoCommand command = tools::ParseSockechoArgs(argc, argv);
  if (!command.error.empty()) return tools::UsageError(kTool, command.error);
  const Options& opts = command.options;
  if (opts.action == Options::Action::Help) {
    std::fputs(tools::kSockechoUsage, stdout);
    return kExitOk;
  }
  if (opts.action == Options::Action::Version) {
    std::fputs(cli::version_text(kTool).c_str(), stdout);
    return kExitOk;
  }

  std::unique_ptr<Server> server;
  plat::StopSignals signals([&](int) {
    if (server) server->Stop();
  });
  try {
    server = std::make_unique<Server>(opts);
  } catch (const vigil::ErrorReport& e) {
    tools::Complain(kTool, e.description);
    return kExitNetwork;
  }
  if (!server->Start()) return kExitNetwork;
  server->RememberPort();
  while (!server->Done()) {
    plat::run_until([&] { return server->Done(); }, std::chrono::hours(1));
  }
  server->Close();
  server.reset();
  return kExitOk;
}
