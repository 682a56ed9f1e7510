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
            0, [this](const std::vector<uint8_t>& chunk) { on_input(chunk); },
            [this] { on_input_end(); }) {}

  // Starts the connection, the listener or the datagram socket. Reports of the socket object
  // become messages and the exit status.
  void start() {
    try {
      if (opts_.udp) {
        start_datagrams();
      } else if (opts_.listen) {
        listener_ = std::make_unique<vigil::Socket>(&listener_events_);
        listener_->Bind(opts_.port, opts_.bind_address);
        listener_->Listen();
        announce_listening(*listener_);
      } else {
        conn_ = std::make_unique<vigil::Socket>(this);
        conn_->Connect(opts_.host, opts_.port);
      }
    } catch (const vigil::ErrorReport& e) {
      fail(e.description);
    }
  }

  bool done() {
    // A listener that has handed over its one connection is closed between two messages,
    // not inside its own event.
    if (listener_ && conn_ && listener_->State() == vigil::sckListening) listener_->CloseSck();
    return done_;
  }
  int exit_code() const { return exit_code_; }

  // When a UDP run ends for want of datagrams: set once standard input has ended, moved on by
  // every datagram received.
  std::optional<Clock::time_point> idle_deadline() const { return idle_deadline_; }
  // How long the message loop may wait before idle_check must run: the rest of the UDP idle
  // time once standard input has ended, else an hour (nothing is due).
  Clock::duration time_to_idle_check() const {
    if (!idle_deadline_) return std::chrono::hours(1);
    const Clock::duration left = *idle_deadline_ - Clock::now();
    return left > Clock::duration::zero() ? left : Clock::duration::zero();
  }
  // Ends a UDP run whose idle time has passed.
  void idle_check() {
    if (idle_deadline_ && Clock::now() >= *idle_deadline_) finish(kExitOk);
  }

  void interrupted() { finish(opts_.udp ? kExitOk : kExitNetwork); }

  // ---- Events of the data socket ----
  void Connect() override {
    connected_ = true;
    input_.start();
  }

  void DataArrival(int32_t) override {
    try {
      vigil::Variant data, var_type(int32_t{vigil::Variant::vbByteArray}),
          max_len = vigil::Variant::Omitted();
      conn_->GetData(data, var_type, max_len);
      if (data.VarType() != vigil::Variant::vbByteArray) return;
      const std::vector<uint8_t>& bytes = data.AsBytes();
      bool ok = tools::write_all(1, bytes.data(), bytes.size());
      if (ok && opts_.udp && (bytes.empty() || bytes.back() != '\n')) {
        const uint8_t nl = '\n';
        ok = tools::write_all(1, &nl, 1);
      }
      if (!ok) {
        fail(std::string("standard output: ") + std::strerror(errno));
        return;
      }
      if (idle_deadline_) start_idle_time();
      if (opts_.udp && opts_.listen) {
        // Answer the sender by its address, not by the name a reverse lookup gave it.
        conn_->RemoteHost(conn_->RemoteHostIP());
        have_sender_ = true;
        while (!queued_.empty()) {
          conn_->SendData(vigil::Variant(queued_.front()));
          queued_.pop_front();
        }
      }
    } catch (const vigil::ErrorReport& e) {
      fail(e.description);
    }
  }

  void CloseSck() override {
    // After the peer's close the socket object sends nothing more: input still waiting (or
    // not yet handed to the network) is lost, which is a failure, not a normal end. Input
    // that has not come yet (a terminal nobody types at) is nothing lost.
    if (!opts_.udp && (send_busy_ || input_.input_left())) {
      fail("the peer closed before all input was sent");
      return;
    }
    finish(kExitOk);
  }

  void Error(int16_t, std::string& Description, int32_t, const std::string&, const std::string&,
             int32_t, bool&) override {
    fail(Description);
  }

  void SendComplete() override {
    send_busy_ = false;
    input_.resume();
  }

 private:
  // Events of the listener: hand the first connection to a socket of its own.
  struct ListenerEvents : vigil::SocketEvents {
    explicit ListenerEvents(Cat& c) : cat(c) {}
    void ConnectionRequest(int32_t requestID) override { cat.on_connection_request(requestID); }
    void Error(int16_t, std::string& Description, int32_t, const std::string&, const std::string&,
               int32_t, bool&) override {
      cat.fail(Description);
    }
    Cat& cat;
  };

  void on_connection_request(int32_t requestID) {
    if (conn_) return;  // one connection only; the socket object closes the others
    try {
      conn_ = std::make_unique<vigil::Socket>(this);
      conn_->Accept(requestID);
      connected_ = true;
      input_.start();
    } catch (const vigil::ErrorReport& e) {
      fail(e.description);
    }
  }

  void start_datagrams() {
    conn_ = std::make_unique<vigil::Socket>(this);
    conn_->Protocol(vigil::sckUDPProtocol);
    if (opts_.listen) {
      conn_->Bind(opts_.port, opts_.bind_address);
      announce_listening(*conn_);
    } else {
      if (opts_.bind_given) conn_->Bind(0, opts_.bind_address);
      // The socket object looks the name up afresh for every datagram and reports a failure
      // only as an invalid argument: one lookup first names what went wrong, as the TCP form
      // does ("HOST:PORT: Host not found.").
      if (plat::gethostbyname(opts_.host.c_str()) == nullptr) {
        fail(vigil::modSocketMaster::DescribeNetworkError(plat::WSAGetLastError()));
        return;
      }
      conn_->RemoteHost(opts_.host);
      conn_->RemotePort(opts_.port);
      have_sender_ = true;
    }
    input_.start();
  }

  void announce_listening(const vigil::Socket& s) {
    std::fprintf(stderr, "%s: listening on %s:%d\n", kTool, s.LocalIP().c_str(),
                 static_cast<int>(s.LocalPort()));
    std::fflush(stderr);
  }

  void on_input(const std::vector<uint8_t>& chunk) {
    if (done_) return;
    try {
      if (opts_.udp) {
        lines_.feed(chunk.data(), chunk.size(),
                    [this](const std::vector<uint8_t>& line) { send_line(line); });
        return;
      }
      send_busy_ = true;
      conn_->SendData(vigil::Variant(chunk));
      // Until the socket object has handed everything to the network, read no more.
      if (send_busy_) input_.pause();
    } catch (const vigil::ErrorReport& e) {
      fail(e.description);
    }
  }

  void on_input_end() {
    std::vector<uint8_t> last;
    if (opts_.udp && lines_.finish(last)) {
      try {
        send_line(last);
      } catch (const vigil::ErrorReport& e) {
        fail(e.description);
      }
    }
    // UDP: go on receiving until no datagram has come for the idle time; a listener (-l -u)
    // receives until it is stopped, as it may hear from any sender at any time.
    if (opts_.udp) {
      if (!opts_.listen) start_idle_time();
      return;
    }
    // TCP: the connection stays open, as with nc, until the peer closes it. With -N the
    // sending side ends once everything is out (the socket object waits for its buffer), so
    // the peer reads the end of the stream, and reading goes on until it closes.
    if (done_ || !opts_.half_close) return;
    try {
      conn_->ShutdownSend();
    } catch (const vigil::ErrorReport& e) {
      fail(e.description);
    }
  }

  void start_idle_time() {
    idle_deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(opts_.idle_seconds));
  }

  void send_line(const std::vector<uint8_t>& line) {
    if (!have_sender_) {
      queued_.push_back(line);
      return;
    }
    conn_->SendData(vigil::Variant(line));
  }

  void fail(const std::string& description) {
    if (done_) return;
    // A failure that concerns the peer named on the command line names it: a TCP connect, and
    // any failure of a UDP sender.
    if (!opts_.listen && (opts_.udp || !connected_)) {
      tools::complain(kTool, opts_.host + ":" + std::to_string(opts_.port) + ": " + description);
    } else {
      tools::complain(kTool, description);
    }
    finish(kExitNetwork);
  }

  void finish(int code) {
    if (done_) return;
    done_ = true;
    exit_code_ = code;
    input_.pause();
  }

  Options opts_;
  tools::StdinSource input_;
  ListenerEvents listener_events_{*this};
  std::unique_ptr<vigil::Socket> listener_;
  std::unique_ptr<vigil::Socket> conn_;
  bool connected_ = false;
  bool send_busy_ = false;
  bool have_sender_ = false;
  tools::LineSplitter lines_;
  std::deque<std::vector<uint8_t>> queued_;
  std::optional<Clock::time_point> idle_deadline_;  // UDP, once standard input has ended
  bool done_ = false;
  int exit_code_ = kExitOk;
};

}  // namespace

int main(int argc, char** argv) {
  const tools::SockcatCommand command = tools::parse_sockcat_args(argc, argv);
  if (!command.error.empty()) return tools::usage_error(kTool, command.error);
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
    if (cat) cat->interrupted();
  });
  try {
    cat = std::make_unique<Cat>(opts);
  } catch (const vigil::ErrorReport& e) {
    tools::complain(kTool, e.description);
    return kExitNetwork;
  }
  cat->start();
  while (!cat->done()) {
    // The wait ends early when the idle deadline is set or moved, so it is always measured
    // from the latest one.
    const std::optional<Clock::time_point> due = cat->idle_deadline();
    plat::run_until(
        [&] { return cat->done() || cat->idle_deadline() != due; },
        std::chrono::duration_cast<std::chrono::milliseconds>(cat->time_to_idle_check()) +
            std::chrono::milliseconds(1));
    cat->idle_check();
  }
  int code = cat->exit_code();
  cat.reset();
  return code;
}
