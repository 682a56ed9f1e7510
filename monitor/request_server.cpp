// RequestServer: answering "screensaver" datagrams (see request_server.h).
#include "request_server.h"

#include "vigil/socket_services/ErrorReport.h"

namespace vigil::monitor {

RequestServer::RequestServer(PacedReplies& replies) : replies_(replies), socket_(this) {}

void RequestServer::start(int32_t port) {
  socket_.CloseSck();
  socket_.Protocol(vigil::sckUDPProtocol);
  socket_.Bind(port, stats_protocol::kAddress);
  port_ = socket_.LocalPort();
  needs_recovery_ = false;
}

void RequestServer::recover() {
  needs_recovery_ = false;
  socket_.CloseSck();
  socket_.Bind(port_, stats_protocol::kAddress);
}

void RequestServer::stop() { socket_.CloseSck(); }

void RequestServer::DataArrival(int32_t) {
  // Read as text, through the system code page, so "screensaver" compares as the saver wrote
  // it; every other byte sequence converts too and simply does not compare equal.
  vigil::Variant data{std::string()};
  try {
    socket_.GetData(data);
  } catch (const vigil::ErrorReport& e) {
    last_failure_ = e.description;
    ++ignored_;
    return;
  }
  if (data.VarType() != vigil::Variant::vbString || data.AsString() != stats_protocol::kRequest) {
    ++ignored_;
    return;
  }
  try {
    // GetData recorded the sender: its port in RemotePort, its address in RemoteHostIP. The
    // reply goes to the address itself, not to the name a reverse lookup found for it.
    socket_.RemoteHost(socket_.RemoteHostIP());
    const std::uint64_t errors_before = socket_errors_;
    socket_.SendData(vigil::Variant(replies_.reply_at(PacedReplies::Clock::now())));
    // A failed sendto comes back as an Error event inside SendData, not as a report.
    if (socket_errors_ == errors_before) {
      ++answered_;
    } else {
      ++failed_replies_;
    }
  } catch (const vigil::ErrorReport& e) {
    last_failure_ = e.description;
    ++failed_replies_;
  }
}

void RequestServer::Error(int16_t, std::string& Description, int32_t, const std::string& Source,
                          const std::string&, int32_t, bool&) {
  // CancelDisplay stays true: a service shows no notice. The socket is in sckError now and
  // receives nothing more until it is bound again, which the loop does between messages.
  last_failure_ = Source + ": " + Description;
  ++socket_errors_;
  needs_recovery_ = true;
}

}  // namespace vigil::monitor
