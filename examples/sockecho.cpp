// sockecho: an echo server on the Socket control. Over TCP it listens and accepts every
// connection into a socket of its own, sending back whatever each peer sends until that peer
// closes; over UDP (-u) it sends every datagram back to its sender. It prints
// "listening on ADDRESS:PORT" once ready and stops cleanly on SIGINT or SIGTERM. Out of file
// descriptors it says so and keeps listening.
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vigil/examples/common/Output.h"
#include "vigil/examples/common/SockechoOptions.h"
#include "vigil/examples/common/ToolArgs.h"
#include "vigil/platform/pump.h"
#include "vigil/platform/stop_signals.h"
#include "vigil/socket/Socket.h"
#include "vigil/socket_services/ErrorReport.h"

namespace {

constexpr const char* kTool = "sockecho";
using tools::kExitNetwork;
using tools::kExitOk;
using Options = tools::SockechoOptions;

vigil::Variant bytes() { return vigil::Variant(int32_t{vigil::Variant::vbByteArray}); }

// Echo bytes waiting to be sent at which a connection stops reading, and below which it reads
// again. A peer that sends without reading its echo is then held back by TCP's own window
// instead of filling this server's memory.
constexpr int32_t kUnsentHigh = 1 << 20;
constexpr int32_t kUnsentLow = 256 << 10;

// One accepted TCP connection: echoes until the peer closes or the connection fails.
class Connection : public vigil::SocketEvents {
 public:
  explicit Connection(int* ended) : socket(this), ended_(ended) {}

  void DataArrival(int32_t) override { echo(); }
  void SendProgress(int32_t, int32_t bytesRemaining) override {
    if (held && bytesRemaining < kUnsentLow) {
      held = false;
      guard([&] { socket.RecvHighWater(vigil::CSocketMaster::kDefaultRecvHighWater); });
      if (socket.BytesReceived() > 0) echo();
    }
  }
  void CloseSck() override {
    // After the peer's close the socket object sends nothing more: say so rather than let the
    // peer take a short echo for a whole one.
    if (socket.BytesUnsent() > 0)
      drop("the peer closed before its echo was sent; the rest is dropped");
    finish();
  }
  void Error(int16_t, std::string& Description, int32_t, const std::string&, const std::string&,
             int32_t, bool&) override {
    drop(Description);
  }

  // Sends back what has arrived; stops reading (a receive mark of 0: the object takes nothing
  // more from the kernel) while too much of the echo is still unsent.
  void echo() {
    if (held) return;
    guard([&] {
      vigil::Variant data;
      socket.GetData(data, var_type, max_len);
      if (data.VarType() == vigil::Variant::vbByteArray && !data.AsBytes().empty()) {
        socket.SendData(data);  // SendProgress may come before this returns
      }
      if (!held && socket.BytesUnsent() > kUnsentHigh) {
        held = true;
        socket.RecvHighWater(0);
      }
    });
  }

  // Runs a step of the socket; a failure ends the connection with its description.
  template <typename Step>
  void guard(Step step) {
    try {
      step();
    } catch (const vigil::ErrorReport& e) {
      drop(e.description);
    }
  }

  void drop(const std::string& why) {
    if (finished) return;
    tools::complain(kTool, peer + ": " + why);
    finish();
  }

  void finish() {
    if (!finished) ++*ended_;
    finished = true;
  }

  vigil::Socket socket;
  // GetData's arguments: a byte array, of whatever has arrived (kept for every read; a read
  // leaves them as they are).
  vigil::Variant var_type = bytes();
  vigil::Variant max_len = vigil::Variant::Omitted();
  std::string peer;       // "ADDRESS:PORT" of the client, for messages
  bool finished = false;  // closed or failed; the server closes and forgets it between messages
  bool held = false;      // not reading until the unsent echo falls below kUnsentLow

 private:
  int* ended_;  // the server's count of connections finished and not yet forgotten
};

class Server : public vigil::SocketEvents {
 public:
  explicit Server(const Options& o) : opts_(o), listener_(this) {}

  // Binds (and listens, for TCP) and announces the address; false after a message when it
  // cannot.
  bool start() {
    try {
      if (opts_.udp) listener_.Protocol(vigil::sckUDPProtocol);
      listener_.Bind(opts_.port, opts_.bind_address);
      if (!opts_.udp) listener_.Listen();
    } catch (const vigil::ErrorReport& e) {
      tools::complain(kTool,
                      opts_.bind_address + ":" + std::to_string(opts_.port) + ": " + e.description);
      return false;
    }
    std::printf("listening on %s:%d\n", listener_.LocalIP().c_str(),
                static_cast<int>(listener_.LocalPort()));
    std::fflush(stdout);
    return true;
  }

  // Closes and forgets the connections that have ended; true once a stop was asked for. (It
  // runs after every pump: the connections are looked through only when one has ended.)
  bool done() {
    if (ended_ == 0) return stop_;
    ended_ = 0;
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

  void stop() { stop_ = true; }

  void close() {
    for (auto& entry : connections_) entry.second->socket.CloseSck();
    connections_.clear();
    listener_.CloseSck();
  }

  // ---- Events of the listening (or datagram) socket ----
  void ConnectionRequest(int32_t requestID) override {
    auto conn = std::make_unique<Connection>(&ended_);
    Connection* c = conn.get();
    connections_[++last_id_] = std::move(conn);
    try {
      c->socket.Accept(requestID);
      c->peer = c->socket.RemoteHostIP() + ":" + std::to_string(c->socket.RemotePort());
    } catch (const vigil::ErrorReport& e) {
      c->drop(e.description);
    }
  }

  void DataArrival(int32_t) override {
    if (!opts_.udp) return;
    try {
      vigil::Variant data;
      listener_.GetData(data, var_type_, max_len_);
      if (data.VarType() != vigil::Variant::vbByteArray || data.AsBytes().empty()) return;
      // Back to the sender by its address, not by the name a reverse lookup gave it.
      listener_.RemoteHost(listener_.RemoteHostIP());
      listener_.SendData(data);
    } catch (const vigil::ErrorReport& e) {
      tools::complain(kTool, e.description);
    }
  }

  void Error(int16_t, std::string& Description, int32_t, const std::string&, const std::string&,
             int32_t, bool&) override {
    if (!opts_.udp && listener_.State() == vigil::sckListening) {
      // Out of file descriptors: the listener goes on, and the connections waiting in the
      // kernel are taken as soon as descriptors are free (said once each time it runs out).
      tools::complain(kTool,
                      Description + " Waiting connections are accepted once descriptors are free.");
      return;
    }
    tools::complain(kTool, Description);
    if (opts_.udp) {
      // A datagram socket stays usable after a failed send (a peer that went away): bind
      // again so that the next datagram is received.
      try {
        listener_.CloseSck();
        listener_.Bind(bound_port_ ? bound_port_ : opts_.port, opts_.bind_address);
      } catch (const vigil::ErrorReport& e) {
        tools::complain(kTool, e.description);
        stop_ = true;
      }
    } else {
      stop_ = true;
    }
  }

  void remember_port() { bound_port_ = listener_.LocalPort(); }

 private:
  Options opts_;
  vigil::Socket listener_;
  // GetData's arguments for a datagram, as a Connection keeps its own.
  vigil::Variant var_type_ = bytes();
  vigil::Variant max_len_ = vigil::Variant::Omitted();
  int ended_ = 0;  // connections finished since done() last looked (they point at it)
  std::map<uint64_t, std::unique_ptr<Connection>> connections_;
  uint64_t last_id_ = 0;
  int32_t bound_port_ = 0;
  bool stop_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const tools::SockechoCommand command = tools::parse_sockecho_args(argc, argv);
  if (!command.error.empty()) return tools::usage_error(kTool, command.error);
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
    if (server) server->stop();
  });
  try {
    server = std::make_unique<Server>(opts);
  } catch (const vigil::ErrorReport& e) {
    tools::complain(kTool, e.description);
    return kExitNetwork;
  }
  if (!server->start()) return kExitNetwork;
  server->remember_port();
  while (!server->done()) {
    plat::run_until([&] { return server->done(); }, std::chrono::hours(1));
  }
  server->close();
  server.reset();
  return kExitOk;
}
