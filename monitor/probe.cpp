// probe_monitor: one request and a bounded wait for its answer (see probe.h).
#include "probe.h"

#include <string>

#include "vigil/platform/pump.h"
#include "vigil/protocol/stats_protocol.h"
#include "vigil/socket/Socket.h"
#include "vigil/socket_services/ErrorReport.h"

namespace vigil::monitor {
namespace {

// Sends one datagram, then waits on two flags that the socket's events set while the message loop
// runs. An acceptable answer sets one and a reported error the other; either ends the wait early,
// but only the first makes the probe succeed. Socket calls that throw an ErrorReport while the
// request is being sent lead to the same false result.
class ProbeClient final : public vigil::SocketEvents {
 public:
  explicit ProbeClient(int32_t port) : port_(port), socket_(this) {}

  void send() {
    socket_.Protocol(vigil::sckUDPProtocol);
    socket_.Bind(0, stats_protocol::kAddress);
    socket_.RemoteHost(stats_protocol::kAddress);
    socket_.RemotePort(port_);
    socket_.SendData(vigil::Variant(std::string(stats_protocol::kRequest)));
  }

  void DataArrival(int32_t) override {
    vigil::Variant data{std::string()};
    try {
      socket_.GetData(data);
    } catch (const vigil::ErrorReport&) {
      // A failed read sets neither flag here, so a later datagram can still count as the answer.
      return;
    }
    // Only the service's own address and port count as its answer.
    if (socket_.RemoteHostIP() == stats_protocol::kAddress && socket_.RemotePort() == port_ &&
        data.VarType() == vigil::Variant::vbString && !data.AsString().empty()) {
      answered_ = true;
    }
  }

  void Error(int16_t, std::string&, int32_t, const std::string&, const std::string&, int32_t,
             bool&) override {
    failed_ = true;
  }

  bool finished() const { return answered_ || failed_; }
  bool answered() const { return answered_; }
  void close() { socket_.CloseSck(); }

 private:
  int32_t port_;
  vigil::Socket socket_;
  bool answered_ = false;
  bool failed_ = false;
};

}  // namespace

bool probe_monitor(int32_t port, std::chrono::milliseconds wait) {
  try {
    ProbeClient client(port);
    client.send();
    // A port that stays silent costs the full wait, after which answered() is still false.
    plat::run_until([&] { return client.finished(); }, wait);
    const bool answered = client.answered();
    client.close();
    return answered;
  } catch (const vigil::ErrorReport&) {
    return false;
  }
}

}  // namespace vigil::monitor
