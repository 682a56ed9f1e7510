// sockcat: a small netcat on the Socket control. Connects to HOST PORT over TCP (or accepts one
// connection with -l), copies standard input to the socket and the socket to standard output,
// closes its sending side when standard input ends, and ends when the peer closes. With -u it
// speaks UDP: each line of input is one datagram, each datagram received is one line of output.
// Everything runs in the platform's headless message loop; host names are resolved by the socket
// object without blocking the loop.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vigil/examples/common/LineSplitter.h"
#include "vigil/examples/common/Output.h"
#include "vigil/examples/common/SockcatOptions.h"
#include "vigil/examples/common/StdinSource.h"
#include "vigil/examples/common/ToolArgs.h"
#include "vigil/platform/pump.h"
#include "vigil/platform/stop_signals.h"
#include "vigil/platform/winsock.h"
#include "vigil/socket/Socket.h"
#include "vigil/socket_services/ErrorReport.h"
#include "vigil/socket_services/NetErrors.h"

namespace {

constexpr const char* kTool = "sockcat";
using tools::kExitNetwork;
using tools::kExitOk;

using Options = tools::SockcatOptions;
using Clock = std::chrono::steady_clock;

class Cat : public vigil::SocketEvents {
 public:
  explicit Cat(const Options& o)
      : opts_(o),
        input_(
            0, [this](const std::vector<uint8_t>& chunk) { OnInput(chunk); },
            [this] { OnInputEnd(); }) {}

  // Starts the connection, the listener or the datagram socket. Reports of the socket object
  // become messages and the exit status.
  void Start() {
    try {
      if (opts_.udp) {
        StartDatagrams();
      } else if (opts_.listen) {
        listener_ = std::make_unique<vigil::Socket>(&listenerEvents_);
        listener_->Bind(opts_.port, opts_.bindAddress);
        listener_->Listen();
        AnnounceListening(*listener_);
      } else {
        conn_ = std::make_unique<vigil::Socket>(this);
        conn_->Connect(opts_.host, opts_.port);
      }
    } catch (const vigil::ErrorReport& e) {
      Fail(e.description);
    }
  }

  bool Done() {
    // A listener that has handed over its one connection is closed between two messages,
    // not inside its own event.
    if (listener_ && conn_ && listener_->State() == vigil::sckListening) listener_->CloseSck();
    return done_;
  }
  int ExitCode() const { return exitCode_; }

  // When a UDP run ends for want of datagrams: set once standard input has ended, moved on by
  // every datagram received.
  std::optional<Clock::time_point> IdleDeadline() const { return idleDeadline_; }
  // How long the message loop may wait before IdleCheck must run: the rest of the UDP idle
  // time once standard input has ended, else an hour (nothing is due).
  Clock::duration TimeToIdleCheck() const {
    if (!idleDeadline_) return std::chrono::hours(1);
    const Clock::duration left = *idleDeadline_ - Clock::now();
    return left > Clock::duration::zero() ? left : Clock::duration::zero();
  }
  // Ends a UDP run whose idle time has passed.
  void IdleCheck() {
    if (idleDeadline_ && Clock::now() >= *idleDeadline_) Finish(kExitOk);
  }

  void Interrupted() { Finish(opts_.udp ? kExitOk : kExitNetwork); }

  // ---- Events of the data socket ----
  void Connect() override {
    connected_ = true;
    input_.Start();
  }

  void DataArrival(int32_t) override {
    try {
      vigil::Variant data, varType(int32_t{vigil::Variant::vbByteArray}),
          maxLen = vigil::Variant::Omitted();
      conn_->GetData(data, varType, maxLen);
      if (data.varType() != vigil::Variant::vbByteArray) return;
      const std::vector<uint8_t>& bytes = data.AsBytes();
      bool ok = tools::WriteAll(1, bytes.data(), bytes.size());
      if (ok && opts_.udp && (bytes.empty() || bytes.back() != '\n')) {
        const uint8_t nl = '\n';
        ok = tools::WriteAll(1, &nl, 1);
      }
      if (!ok) {
        Fail(std::string("standard output: ") + std::strerror(errno));
        return;
      }
      if (idleDeadline_) StartIdleTime();
      if (opts_.udp && opts_.listen) {
        // Answer the sender by its address, not by the name a reverse lookup gave it.
        conn_->RemoteHost(conn_->RemoteHostIP());
        haveSender_ = true;
        while (!queued_.empty()) {
          conn_->SendData(vigil::Variant(queued_.front()));
          queued_.pop_front();
        }
      }
    } catch (const vigil::ErrorReport& e) {
      Fail(e.description);
    }
  }

  void CloseSck() override {
    // After the peer's close the socket object sends nothing more: input still waiting (or
    // not yet handed to the network) is lost, which is a failure, not a normal end. Input
    // that has not come yet (a terminal nobody types at) is nothing lost.
    if (!opts_.udp && (sendBusy_ || input_.InputLeft())) {
      Fail("the peer closed before all input was sent");
      return;
    }
    Finish(kExitOk);
  }

  void Error(int16_t, std::string& Description, int32_t, const std::string&, const std::string&,
             int32_t, bool&) override {
    Fail(Description);
  }

  void SendComplete() override {
    sendBusy_ = false;
    input_.Resume();
  }

 private:
  // Events of the listener: hand the first connection to a socket of its own.
  struct ListenerEvents : vigil::SocketEvents {
    explicit ListenerEvents(Cat& c) : cat(c) {}
    void ConnectionRequest(int32_t requestID) override { cat.OnConnectionRequest(requestID); }
    void Error(int16_t, std::string& Description, int32_t, const std::string&, const std::string&,
               int32_t, bool&) override {
      cat.Fail(Description);
    }
    Cat& cat;
  };

  void OnConnectionRequest(int32_t requestID) {
    if (conn_) return;  // one connection only; the socket object closes the others
    try {
      conn_ = std::make_unique<vigil::Socket>(this);
      conn_->Accept(requestID);
      connected_ = true;
      input_.Start();
    } catch (const vigil::ErrorReport& e) {
      Fail(e.description);
    }
  }

  void StartDatagrams() {
    conn_ = std::make_unique<vigil::Socket>(this);
    conn_->Protocol(vigil::sckUDPProtocol);
    if (opts_.listen) {
      conn_->Bind(opts_.port, opts_.bindAddress);
      AnnounceListening(*conn_);
    } else {
      if (opts_.bindGiven) conn_->Bind(0, opts_.bindAddress);
      // The socket object looks the name up afresh for every datagram and reports a failure
      // only as an invalid argument: one lookup first names what went wrong, as the TCP form
      // does ("HOST:PORT: Host not found.").
      if (plat::gethostbyname(opts_.host.c_str()) == nullptr) {
        Fail(vigil::modSocketMaster::DescribeNetworkError(plat::WSAGetLastError()));
        return;
      }
      conn_->RemoteHost(opts_.host);
      conn_->RemotePort(opts_.port);
      haveSender_ = true;
    }
    input_.Start();
  }

  void AnnounceListening(const vigil::Socket& s) {
    std::fprintf(stderr, "%s: listening on %s:%d\n", kTool, s.LocalIP().c_str(),
                 static_cast<int>(s.LocalPort()));
    std::fflush(stderr);
  }

  void OnInput(const std::vector<uint8_t>& chunk) {
    if (done_) return;
    try {
      if (opts_.udp) {
        lines_.Feed(chunk.data(), chunk.size(),
                    [this](const std::vector<uint8_t>& line) { SendLine(line); });
        return;
      }
      sendBusy_ = true;
      conn_->SendData(vigil::Variant(chunk));
      // Until the socket object has handed everything to the network, read no more.
      if (sendBusy_) input_.Pause();
    } catch (const vigil::ErrorReport& e) {
      Fail(e.description);
    }
  }

  void OnInputEnd() {
    std::vector<uint8_t> last;
    if (opts_.udp && lines_.Finish(last)) {
      try {
        SendLine(last);
      } catch (const vigil::ErrorReport& e) {
        Fail(e.description);
      }
    }
    // UDP: go on receiving until no datagram has come for the idle time; a listener (-l -u)
    // receives until it is stopped, as it may hear from any sender at any time.
    if (opts_.udp) {
      if (!opts_.listen) StartIdleTime();
      return;
    }
    // TCP: the connection stays open, as with nc, until the peer closes it. With -N the
    // sending side ends once everything is out (the socket object waits for its buffer), so
    // the peer reads the end of the stream, and reading goes on until it closes.
    if (done_ || !opts_.halfClose) return;
    try {
      conn_->ShutdownSend();
    } catch (const vigil::ErrorReport& e) {
      Fail(e.description);
    }
  }

  void StartIdleTime() {
    idleDeadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(opts_.idleSeconds));
  }

  void SendLine(const std::vector<uint8_t>& line) {
    if (!haveSender_) {
      queued_.push_back(line);
      return;
    }
    conn_->SendData(vigil::Variant(line));
  }

  void Fail(const std::string& description) {
    if (done_) return;
    // A failure that concerns the peer named on the command line names it: a TCP connect, and
    // any failure of a UDP sender.
    if (!opts_.listen && (opts_.udp || !connected_)) {
      tools::Complain(kTool, opts_.host + ":" + std::to_string(opts_.port) + ": " + description);
    } else {
      tools::Complain(kTool, description);
    }
    Finish(kExitNetwork);
  }

  void Finish(int code) {
    if (done_) return;
    done_ = true;
    exitCode_ = code;
    input_.Pause();
  }

  Options opts_;
  tools::StdinSource input_;
  ListenerEvents listenerEvents_{*this};
  std::unique_ptr<vigil::Socket> listener_;
  std::unique_ptr<vigil::Socket> conn_;
  bool connected_ = false;
  bool sendBusy_ = false;
  bool haveSender_ = false;
  tools::LineSplitter lines_;
  std::deque<std::vector<uint8_t>> queued_;
  std::optional<Clock::time_point> idleDeadline_;  // UDP, once standard input has ended
  bool done_ = false;
  int exitCode_ = kExitOk;
};

}  // namespace

int main(int argc, char** argv) {
  const tools::SockcatCommand command = tools::ParseSockcatArgs(argc, argv);
  if (!command.error.empty()) return tools::UsageError(kTool, command.error);
  const Options& opts = command.options;
  if (opts.action == Options::Action::Help) {
    std::fputs(tools::kSockcatUsage, stdout);
    return kExitOk;
  }
  if (opts.action == Options::Action::Version) {
    std::fputs(cli::version_text(kTool).c_str(), stdout);
    return kExitOk;
  }

  std::unique_ptr<Cat> cat;
  plat::StopSignals signals([&](int) {
    if (cat) cat->Interrupted();
  });
  try {
    cat = std::make_unique<Cat>(opts);
  } catch (const vigil::ErrorReport& e) {
    tools::Complain(kTool, e.description);
    return kExitNetwork;
  }
  cat->Start();
  while (!cat->Done()) {
    // The wait ends early when the idle deadline is set or moved, so it is always measured
    // from the latest one.
    const std::optional<Clock::time_point> due = cat->IdleDeadline();
    plat::run_until([&] { return cat->Done() || cat->IdleDeadline() != due; },
                    std::chrono::duration_cast<std::chrono::milliseconds>(cat->TimeToIdleCheck()) +
                        std::chrono::milliseconds(1));
    cat->IdleCheck();
  }
  int code = cat->ExitCode();
  cat.reset();
  return code;
}
